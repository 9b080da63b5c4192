#pragma once
// The line report as one self-contained HTML page: inline CSS and SVG charts, no script,
// nothing loaded from anywhere (its content security policy forbids every load), so it
// opens offline and can be mailed. Knows no database: it writes what ReportData holds,
// in the station's language. Every figure a test may read carries data-figure="NAME".
#include <QByteArray>

#include "report/ReportData.h"
#include "resources/Texts.h"

namespace qm::report {

// The page, UTF-8.
QByteArray reportHtml(const ReportData& data, Language language);

}  // namespace qm::report
