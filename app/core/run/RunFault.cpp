#include "app/core/run/RunFault.h"

#include <algorithm>
#include <cerrno>
#include <new>

#include "app/core/plan/DiskSpace.h"
#include "app/core/pack/Midlet.h"
#include "app/core/run/RunControl.h"
#include "app/core/TextBuffers.h"
#include "app/core/place/VolumeSet.h"
#include "app/input/BookInput.h"
#include "platform/FileSystem.h"
#include "platform/Path.h"
#include "platform/SystemFile.h"

namespace book {
namespace {

bool DiskFull(int error) {
#ifdef EDQUOT
  if (error == EDQUOT) return true;
#endif
  return error == ENOSPC;
}

}  // namespace

TRunError CurrentRunError(uint64_t need, const std::string& midletsDir) {
  TRunError made;
  try {
    throw;
  } catch (const ERunCancelled& error) {
    made = {TErrorKind::ekCancelled, 0, {}, error.what()};
  } catch (const std::bad_alloc&) {
    made = {TErrorKind::ekMemory, 0, {}, "недостаточно памяти для книги."};
  } catch (const ENoSpace& error) {
    made = {TErrorKind::ekNoSpace, ENOSPC, {}, error.what(), error.Need(), error.Free()};
  } catch (const EBookFileError& error) {
    made = {DiskFull(error.Error()) ? TErrorKind::ekNoSpace : TErrorKind::ekSystem, error.Error(), error.FileName(),
            error.what()};
    made.SetIncomplete = dynamic_cast<const EIncompleteSet*>(&error) != nullptr;
    // A write that found the disk full says how much the run needed and
    // how much is free now that its temporaries are gone.
    // A folder on a file system of its own (Temp/ linked elsewhere) tells
    // its own free space, by its name.
    std::string folder = error.FileName();
    while (!folder.empty() && !platform::DirectoryExists(folder)) {
      const size_t slash = folder.find_last_of('/');
      folder = slash == std::string::npos || slash == 0 ? std::string() : folder.substr(0, slash);
    }
    if (made.Kind == TErrorKind::ekNoSpace && !folder.empty() && platform::DirectoryExists(midletsDir) &&
        !platform::SameFileSystem(folder, midletsDir)) {
      if (const std::optional<uint64_t> free = FreeSpace(folder)) {
        made.Free = *free;
        made.Text += "; свободно " + SizeText(*free, false) + " на диске папки «" + platform::ShownPath(folder) + "»";
      }
    } else if (made.Kind == TErrorKind::ekNoSpace && need > 0) {
      // The estimate passed the check before packing, so it may lie below
      // what is free: the volumes and the temporaries they are packed from
      // did not fit together. That is said instead of a figure that would
      // read as if the book fitted.
      if (const std::optional<uint64_t> free = FreeSpace(midletsDir)) {
        made.Free = *free;
        made.Need = std::max(need, *free + 1);
        made.Text += "; " + (need > *free ? SpaceNumbers(need, *free) : OutgrownSpaceText(*free));
      }
    }
  } catch (const ERunFault& error) {
    made = {error.Kind(), error.Code(), error.File(), error.what()};
  } catch (const ETemplateError& error) {
    made = {TErrorKind::ekTemplate, 0, {}, error.what()};
  } catch (const EMidletError& error) {
    made = {error.ArchiverError() != 0 ? TErrorKind::ekArchiver : TErrorKind::ekOther, error.ArchiverError(), {},
            error.what()};
  } catch (const EBookTooLarge& error) {
    made = {TErrorKind::ekBook, 0, {}, error.what()};
  } catch (const bookinput::EBookInputError& error) {
    made = {TErrorKind::ekBook, 0, {}, error.what()};
  } catch (const std::exception& error) {
    made = {TErrorKind::ekOther, 0, {}, error.what()};
  }
  return made;
}

}  // namespace book
