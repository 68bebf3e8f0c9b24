// The texts of «Справка» and «О программе» (HTML for Qt's rich text).
#pragma once

#include <QString>

namespace gui {

// How the window is used, in a few paragraphs.
QString HelpPageHtml();

// The program, its version and the licences of what the window links in.
QString AboutHtml();

}  // namespace gui
