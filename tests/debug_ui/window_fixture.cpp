/*
 * Builds the headless app the debug window tests run in and sorts out what a frame produced. One
 * update takes in updater reports, then draws the window through drawer, then collects the packets
 * written. The systems capture this, so a fixture must stay where it was constructed.
 */
#include "debug_ui/window_fixture.h"

#include <algorithm>

namespace zk::testing {

WindowFixture::WindowFixture() {
  auto [request_tx, request_rx] = channel<UpdaterMessage>();
  auto [report_tx, report_rx] = channel<UpdaterClientMessage>();
  requests_ = std::move(request_rx);
  reports = std::move(report_tx);

  app.add_plugin(MinimalPlugins{});
  app.set_manual_delta(1.0 / 60);
  app.add_event<NetworkPacket>();
  app.insert_resource(ConnectedServer{});
  app.insert_resource(UpdateResource(std::move(request_tx), std::move(report_rx)));
  app.add_system(Stage::update, "listen_to_update_thread_events", listen_to_update_thread_events);
  app.add_system(Stage::update, "client_debug_ui", [this](World& w) { draw_connection_window(*drawer, state, w); })
      .after("listen_to_update_thread_events");
  app.add_system(Stage::last, "collect_packets", [this](World& w) {
    for (const NetworkPacket& p : packet_reader_.read(w)) sent.push_back(p);
  });
}

const std::vector<ScriptedUi::Row>& WindowFixture::frame() {
  app.update();
  return ui.rows();
}

namespace {

bool is_version_row(const ScriptedUi::Row& r) {
  return r.widget == ScriptedUi::Widget::label && r.text.starts_with("Current game version: ");
}

}  // namespace

std::vector<ScriptedUi::Row> WindowFixture::connection_rows() const {
  const auto& rows = ui.rows();
  auto versions = std::find_if(rows.begin(), rows.end(), is_version_row);
  // A collapsed window has no version row, and then there is no section to return.
  if (rows.empty() || versions == rows.end()) return {};
  // Skips the title row and stops before the first version row.
  return {rows.begin() + 1, versions};
}

std::vector<ScriptedUi::Row> WindowFixture::version_rows() const {
  const auto& rows = ui.rows();
  return {std::find_if(rows.begin(), rows.end(), is_version_row), rows.end()};
}

std::vector<UpdaterMessage> WindowFixture::take_requests() {
  std::vector<UpdaterMessage> out;
  for (;;) {
    auto r = requests_.try_recv();
    // Any status other than a value ends the loop, so an empty queue does not block the test.
    if (r.status != RecvStatus::value) return out;
    out.push_back(std::move(*r.value));
  }
}

}  // namespace zk::testing
