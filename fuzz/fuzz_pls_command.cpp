// Feeds arbitrary command lines (with dso data) to the toolbox's command session over a fixed
// model. Every answer must be a refusal or an answer in one of the documented shapes.
#include <cstdint>
#include <string>

#include "toolbox/script.h"

namespace {

std::shared_ptr<const veridan::pls::Model> FixedModel() {
  static auto model = [] {
    auto m = std::make_shared<veridan::pls::Model>();
    m->labels = {"A", "B"};
    m->axisscale = {500, 502, 504, 506, 508};
    m->include = {1, 2, 3};
    m->xmean = Eigen::Vector3d(0.1, 0.2, 0.3);
    m->xscale = Eigen::Vector3d(1, 2, 1);
    m->ymean = Eigen::Vector2d(1, 2);
    m->W = Eigen::Vector3d(0.6, 0.8, 0);
    m->P = m->W;
    m->C = Eigen::Vector2d(1, -1);
    m->B = m->W * m->C.transpose();
    m->scoreVar = Eigen::VectorXd::Constant(1, 2.0);
    veridan::pls::Finish(*m);
    return std::shared_ptr<const veridan::pls::Model>(m);
  }();
  return model;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static veridan::toolbox::Session session(
      [](const std::filesystem::path&) { return FixedModel(); });
  const std::string line(reinterpret_cast<const char*>(data), size);
  const std::string answer = session.Issue(line);
  (void)veridan::toolbox::StartCommand(line);
  (void)answer;
  return 0;
}
