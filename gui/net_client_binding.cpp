// Qt side of the network spectrometer client.
#include "gui/net_client_binding.h"

namespace veridan::gui {

// Connects the network client to Qt: socket signals become NetEvents calls, and the client's
// requests for timers, drawing and status text go to the engine and the graph. Incoming bytes pass
// from the socket through DeliverPending to the client, which answers through Send and Close.
// Events are dropped while no receiver is set, which is how the binding detaches the client before
// destroying it.
QtNetLink::QtNetLink(QObject* parent) : QObject(parent) {
  connect(&socket_, &QTcpSocket::connected, this, [this] {
    if (events_) events_->OnConnected();
  });
  connect(&socket_, &QTcpSocket::readyRead, this, [this] { DeliverPending(); });
  connect(&socket_, &QTcpSocket::disconnected, this, [this] {
    // Hands over the last bytes of a reply before the client learns that the connection is gone.
    DeliverPending();
    if (events_) events_->OnDisconnected();
  });
  connect(&socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
    // The server closing after its reply is how every exchange ends, not a failure.
    if (e == QAbstractSocket::RemoteHostClosedError) return;
    if (events_) events_->OnError(static_cast<int>(e));
  });
}

void QtNetLink::DeliverPending() {
  while (socket_.bytesAvailable() > 0) {
    const QByteArray chunk = socket_.read(65536);
    if (chunk.isEmpty()) break;
    // The view points into chunk and is valid only during the call. With 150000 bytes waiting, the
    // client gets 65536, 65536 and 18928.
    if (events_) events_->OnRead(std::string_view(chunk.constData(), chunk.size()));
    // OnRead may have called Close, after which there is nothing left to read.
    if (socket_.state() == QAbstractSocket::UnconnectedState && !socket_.isOpen()) break;
  }
}

void QtNetLink::Connect(const std::string& host, int port) {
  // A call while a connection is open, being made or closing is ignored without an event.
  if (socket_.state() != QAbstractSocket::UnconnectedState) return;
  socket_.connectToHost(QString::fromStdString(host), static_cast<quint16>(port));
}

bool QtNetLink::IsConnected() const {
  return socket_.state() == QAbstractSocket::ConnectedState;
}

void QtNetLink::Send(std::string_view bytes) {
  // Bytes offered before the connection is up are dropped, not queued.
  if (IsConnected()) socket_.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

void QtNetLink::Close() {
  // No events of the abandoned connection reach the client.
  const QSignalBlocker blocker(&socket_);
  socket_.abort();
}

NetClientBinding::NetClientBinding(acquisition::Acquisition& acq, graph::Graph& graph,
                                   QObject* parent)
    : QObject(parent), acq_(acq), graph_(graph), link_(this) {
  timer2_.setObjectName("Timer2");
  client_ =
      std::make_unique<net::IpClient>(acq.st, acq.ctx.clock, link_, *this, acq.ctx.installDir);
  // Set only once the client exists, so no event can reach a null client.
  link_.SetEvents(client_.get());
  connect(&timer2_, &QTimer::timeout, this, [this] { client_->Tick(); });
}

NetClientBinding::~NetClientBinding() {
  // The socket outlives the client by member order; it must not report to it any more.
  timer2_.stop();
  link_.SetEvents(nullptr);
  link_.Close();
}

void NetClientBinding::ServeroverIP1Click() {
  net::ServeroverIP1Click(acq_.ctx, *client_);
}

void NetClientBinding::SetScanTimerEnabled(bool enabled) {
  acq_.SetTimerEnabled(enabled);
}

void NetClientBinding::SetPollTimer(bool enabled, int intervalMs) {
  // Starting a running timer restarts it, so repeated enabling puts off the next tick.
  timer2_.setInterval(intervalMs);
  if (enabled)
    timer2_.start();
  else
    timer2_.stop();
}

void NetClientBinding::DrawWorkSpectrum() {
  if (acq_.st.WorkSpectrum) acq_.display().PlotTrace(*acq_.st.WorkSpectrum);
}

void NetClientBinding::ShowStatus(const std::string& message) {
  graph_.g.NetworkStatusText = message;
  acq_.display().UpdateStatusLine();
}

void NetClientBinding::Repaint() {
  acq_.ctx.Repaint();
}

}  // namespace veridan::gui
