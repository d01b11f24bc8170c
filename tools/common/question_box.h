// The library's clock question, shown by the tools as a Yes/No box with the
// question icon, an empty caption and no owner window. The box is not modal:
// while it waits for its answer in an event loop of its own, the tool's
// window keeps taking clicks and timer ticks (a call made meanwhile runs on
// the same thread, inside the export that asked).
#pragma once

namespace norvik::tools {

// The box's object name, by which it can be found among the top-level widgets.
inline constexpr const char* kQuestionBoxName = "ClockQuestion";

// Registers the box as the library's question handler.
void installQuestionBox();

}  // namespace norvik::tools
