#pragma once

#include "result/qc_report.h"

#include <QString>
#include <QStringList>

// What to do about a finding that no transcode mends: the window's Make
// question, the command line's refusal and the client's PDF say the same.
namespace guidance {

// The advice for a finding of the list "cannot be fixed"; empty for one
// that "Make!" fixes (or that needs no fixing).
QString remedy(const qc::Finding &finding);

// Each finding that no delivery can mend, followed by what to do instead,
// one a line, in the findings' order.
QStringList unmendable(const qc::CheckFigures &figures);

// Whether any finding is one that no transcode mends beyond those the
// delivery checks name (they keep their own warning).
bool beyondDeliveryChecks(const qc::CheckFigures &figures);

} // namespace guidance
