/*
 * Defines the four log categories declared in tform1_log.h and forwards a batch of LogLine records
 * at info level, each to the category that matches its topic.
 */
#include "controller/core/tform1_log.h"

namespace kontavo {

Q_LOGGING_CATEGORY(lcApp, "kontavo.app")
Q_LOGGING_CATEGORY(lcRelay, "kontavo.relay")
Q_LOGGING_CATEGORY(lcInput, "kontavo.input")
Q_LOGGING_CATEGORY(lcPersistence, "kontavo.persistence")

void EmitLogLines(const std::vector<LogLine>& lines) {
  for (const LogLine& line : lines) {
    // The text is passed as an argument to "%s", so a percent sign inside it is printed rather
    // than read as a format.
    const char* text = line.text.c_str();
    switch (line.topic) {
      case LogTopic::Adapter: qCInfo(lcAdapter, "%s", text); break;
      case LogTopic::Relay: qCInfo(lcRelay, "%s", text); break;
      case LogTopic::Input: qCInfo(lcInput, "%s", text); break;
    }
  }
}

}  // namespace kontavo
