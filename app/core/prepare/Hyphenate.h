// Soft hyphens for narrow screens: the places where a Russian word may be
// broken over two rows, by the rules of Russian syllables, marked in the
// normalised text with the cp1251 soft hyphen 0xAD, which the reader never
// shows but where it breaks a word that does not fit, drawing a hyphen.
//
// The rules, for a word of Cyrillic letters:
//  - a break lies between syllables: between two vowels (по-эт, ма-як);
//    before a lone consonant between vowels (ко-ро-ва, ма-ши-на); after
//    the first consonant of two or more between vowels (кар-ман, сес-тра,
//    яб-ло-ко);
//  - й, ь and ъ stay with the letter before them (чай-ка, боль-шой,
//    подъ-езд, рай-он);
//  - no part is a single letter or lacks a vowel (ёжик, оса, класс stay
//    whole);
//  - a word of capitals alone (an abbreviation) and a word with letters of
//    other languages, digits or a soft hyphen of its own next to it stay
//    whole; a hyphen parts the words of a compound, each broken alone.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "app/core/TextBuffers.h"
#include "app/core/request/RunRequest.h"
#include "app/input/BookInput.h"

namespace book {

constexpr uint8_t kSoftHyphen = 0xAD;  // cp1251

// The places where the cp1251 word may break: k stands for a break
// between word[k - 1] and word[k]. Empty for a word the rules leave whole.
std::vector<size_t> HyphenPoints(std::span<const uint8_t> word);

// The normalised text (lines ended by CR LF) with a soft hyphen at every
// break of every word, but for the lines that may be headings: the text's
// first line, a line after two empty lines, a bracket line, a line that
// opens with a chapter keyword. Their titles go into the chapter indexes
// as they stand. A set cancel flag stops it (ERunCancelled) at a megabyte's
// safe point. With threads above one the text is cut at line starts into
// pieces of about pieceBytes, hyphenated side by side; the result is the
// same as on one thread.
constexpr size_t kHyphenatePiece = size_t{64} << 10;
std::vector<uint8_t> HyphenateText(std::span<const uint8_t> text, const std::atomic<bool>* cancel = nullptr,
                                   int threads = 1, size_t pieceBytes = kHyphenatePiece);

// Whether a book read as format gets its soft hyphens: never in exact mode;
// by THyphenation's rule otherwise.
bool Hyphenates(THyphenation setting, bool exact, bookinput::TBookFormat format);

// HyphenateText on buffers.TextBuf, the normalised text up to its first
// zero byte, in place: afterwards it holds the result and a zero byte, and
// at least kMinBufferSize bytes, on threads threads. Throws EBookTooLarge
// beyond kMaxTextSize.
void HyphenateBook(TTextBuffers& buffers, const std::atomic<bool>* cancel, int threads = 1);

}  // namespace book
