// The network spectrometer client in the main window: a QTcpSocket form of the NetLink port,
// the poll timer (Timer2) and the client's host over the acquisition engine and the graph.
#pragma once

#include <QObject>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

#include "core/acquisition/acquisition.h"
#include "core/graph/graph.h"
#include "core/net/client.h"

namespace veridan::gui {

class QtNetLink : public QObject, public net::NetLink {
 public:
  explicit QtNetLink(QObject* parent = nullptr);
  void SetEvents(net::NetEvents* events) { events_ = events; }
  void Connect(const std::string& host, int port) override;
  bool IsConnected() const override;
  void Send(std::string_view bytes) override;
  void Close() override;

 private:
  void DeliverPending();
  QTcpSocket socket_;
  net::NetEvents* events_ = nullptr;
};

class NetClientBinding : public QObject, public net::ClientHost {
 public:
  NetClientBinding(acquisition::Acquisition& acq, graph::Graph& graph, QObject* parent);
  ~NetClientBinding() override;
  // "&Server IP address +port".
  void ServeroverIP1Click();

  void SetScanTimerEnabled(bool enabled) override;
  void SetPollTimer(bool enabled, int intervalMs) override;
  void DrawWorkSpectrum() override;
  void ShowStatus(const std::string& message) override;
  void Repaint() override;

 private:
  acquisition::Acquisition& acq_;
  graph::Graph& graph_;
  QtNetLink link_;
  QTimer timer2_;
  std::unique_ptr<net::IpClient> client_;
};

}  // namespace veridan::gui
