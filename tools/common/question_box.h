// The library's clock warning, shown by the tools as a modal Yes/No box with
// the question icon.
#pragma once

namespace norvik::tools {

// Registers the box as the library's question handler.
void installQuestionBox();

}  // namespace norvik::tools
