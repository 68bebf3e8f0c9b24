// Encodings a book may declare that the browser's C library cannot convert.
#pragma once

namespace web {

// Gives the XML and HTML parser MacCyrillic and IBM866 (under the names
// books use for them) from the platform's own tables, so that an FB2 or a
// page that declares one reads as it does on Linux. Call once at start.
void RegisterMissingEncodings();

}  // namespace web
