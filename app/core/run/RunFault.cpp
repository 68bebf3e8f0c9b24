/*
 * Turns the exception being handled into a TRunError by throwing it again and sorting it by type,
 * so callers need just one catch block for the different failures. Each handler picks the kind,
 * and the code and file where the exception carries them.
 */
#include "app/core/run/RunFault.h"

#include <cerrno>
#include <new>

#include "app/core/plan/DiskSpace.h"
#include "app/core/pack/Midlet.h"
#include "app/core/run/RunControl.h"
#include "app/core/TextBuffers.h"
#include "app/input/BookInput.h"

namespace book {
namespace {

// A used-up quota counts as a full disk; EDQUOT is not defined on every platform.
bool DiskFull(int error) {
#ifdef EDQUOT
  if (error == EDQUOT) return true;
#endif
  return error == ENOSPC;
}

}  // namespace

// Call it only from within a catch block: a bare throw with no current exception terminates the
// program. Exceptions not derived from std::exception pass through to the caller.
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
    // A write that found the disk full says how much the run needed and
    // how much is free now that its temporaries are gone.
    if (made.Kind == TErrorKind::ekNoSpace && need > 0) {
      made.Need = need;
      // If the free space cannot be found out, Need stays set, Free stays 0 and the text gets no
      // numbers.
      if (const std::optional<uint64_t> free = FreeSpace(midletsDir)) {
        made.Free = *free;
        made.Text += "; " + SpaceNumbers(need, *free);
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
