// What the library says of the export the tool called last on this thread
// (GetLastOutcome): a 0 from an export that checks nothing is not always a
// success (the encoder's identity after a missed reply, a checkout code
// built on it).
#pragma once

#include <QString>

namespace norvik::tools {

// Whether that export was done, so that its data may be shown.
bool lastExportDone();
// Its sentence in the library's words, for a failure that its result code
// does not tell.
QString lastOutcomeSentence();

}  // namespace norvik::tools
