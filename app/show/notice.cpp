/*
 * Keeps one handler in an atomic pointer; notice() loads it once, so test and call agree.
 */
#include "app/show/notice.h"

#include <atomic>

namespace tarvo::app {

namespace {

std::atomic<NoticeHandler> handler{nullptr};

}  // namespace

void set_notice_handler(NoticeHandler h) {
  handler.store(h);
}

void notice(const std::string& line) {
  if (const NoticeHandler h = handler.load()) h(line);
}

}  // namespace tarvo::app
