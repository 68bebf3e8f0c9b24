#include "app/core/pack/ArchiverErrors.h"

#include <array>
#include <string_view>

#include "app/core/pack/FileWriter.h"
#include "archiver/ZipConst.h"

namespace book {
namespace {

// One text for each of the archiver's error codes, in the order of its own
// table; "%s" stands for the file, and the words around it go when no file
// is known.
constexpr std::array<std::string_view, archiver::ZipErrorTextCount> kTexts = {
    "неизвестная ошибка архиватора",
    "внутренняя ошибка архиватора: номер записи вне каталога",
    "неверная степень сжатия: допустимы значения от 0 до 9",
    "внутренняя ошибка архиватора: нет нужного объекта",
    "неверный размер или контрольная сумма файла, либо неизвестный способ сжатия[ «%s»]",
    "не задано имя файла архива",
    "не найден файл[ «%s»]",
    "архив не открыт",
    "не задан модуль самораспаковки",
    "не удалось создать файл[ «%s»]",
    "не удалось создать папку[ «%s»]",
    "внутренняя ошибка архиватора: изменение архива не начато",
    "не удалось открыть файл[ «%s»]",
    "внутренняя ошибка архиватора: прежнее изменение архива не завершено",
    "не удалось удалить файл[ «%s»]",
    "архив в памяти можно только создать заново",
    "архив открыт только для чтения",
    "запись в архив оборвалась: записано меньше, чем нужно[ («%s»)]",
    "файл не является архивом ZIP",
    "не удалось создать файл[ «%s»]: возможно, его держит другая программа",
    "архив уже открыт; закройте его прежде этого действия",
    "не удалось создать папку",
    "не найдена запись конца каталога Zip64",
    "файл[ «%s»] слишком велик для архива без Zip64",
    "не удалось открыть архив: открытие прервано или файл повреждён",
    "ошибка записи в архив[ «%s»]",
    "модуль самораспаковки не помещается в том",
    "архив повреждён",
    "модуль самораспаковки нельзя добавить к многотомному архиву",
    "у архива уже есть модуль самораспаковки",
    "многотомный архив нельзя писать в чужой поток",
    "многотомный архив нельзя изменять",
    "способ сжатия Deflate64 не поддерживается",
    "не удалось сделать архив самораспаковывающимся",
    "внутренняя ошибка архиватора: список имён повреждён",
};

// The text with its file: "[...%s...]" becomes the bracketed part with the
// file in place of %s, or nothing when there is no file.
std::string WithFile(std::string_view text, const std::string& file) {
  const size_t open = text.find('[');
  const size_t close = text.find(']');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::string(text);
  std::string part;
  if (!file.empty()) {
    part = std::string(text.substr(open + 1, close - open - 1));
    if (const size_t at = part.find("%s"); at != std::string::npos) part.replace(at, 2, file);
  }
  return std::string(text.substr(0, open)) + part + std::string(text.substr(close + 1));
}

}  // namespace

std::string ArchiverFailureLine(int nativeError, int systemError, const std::string& file) {
  const int code = archiver::ZipErrorCodeOf(nativeError);
  std::string line = WithFile(kTexts[code >= 0 && code < static_cast<int>(kTexts.size()) ? code : 0], file);
  if (systemError != 0) line += ": " + SystemReason(systemError);
  return line + " (ошибка архиватора " + std::to_string(nativeError) + ")";
}

}  // namespace book
