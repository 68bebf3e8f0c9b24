// The read and prepare stages of a run: the book file read whole into the
// text buffer, turned by the input stage into cp1251 text (exact mode keeps
// the bytes as read), then normalised.
#pragma once

#include <cstdint>

#include "app/core/TextBuffers.h"
#include "app/core/run/BookSettings.h"
#include "app/input/BookInput.h"

namespace book {

// The book as read: buffers.TextBuf holds its cp1251 text, ended by a zero
// byte; the result holds what the input stage found (format, title,
// pictures, log lines). A book the front end has read already with the
// run's options (TBookSettings::Read) is taken from there instead of from
// its file. Throws ERunFault with the system's reason or the
// book's problem, EBookTooLarge, ERunCancelled.
bookinput::TBookInput ReadBook(const TBookSettings& settings, TTextBuffers& buffers);

// Normalises buffers.TextBuf in place (PrepareText) and puts the soft
// hyphens in where the settings ask for them for a book read as format;
// returns the text's length, up to its first zero byte.
uint64_t PrepareBook(const TBookSettings& settings, TTextBuffers& buffers, bookinput::TBookFormat format);

}  // namespace book
