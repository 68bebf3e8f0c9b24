// The plan stage of a run: how the prepared text becomes volumes, by page
// count or by .jar size, and what the set will take on the output's disk.
#pragma once

#include <memory>
#include <optional>

#include "app/core/pack/DeflateAhead.h"
#include "app/core/pack/Midlet.h"
#include "app/core/TextBuffers.h"
#include "app/core/pack/VolumeLoop.h"
#include "app/core/run/BookSettings.h"
#include "app/input/BookInput.h"

namespace book {

class TProgressMeter;

// What the run will write into the output's file system, from above: the
// set's archives (its text deflated as a sample of it deflates) and, in
// exact mode, one volume's pages in Temp/ beside them.
uint64_t SetEstimate(const TBookSettings& settings, const TMidletPaths& paths, const std::vector<uint8_t>& text,
                     uint64_t textLength, const bookinput::TBookInput& input);

// The planner of the book's volumes: by .jar size (every page cut and
// deflated now) when settings ask for a limit outside exact mode, else by
// page count, whose pages go to ahead's workers as they are cut when the
// run holds its files in memory on several threads (paths.Ahead set).
std::unique_ptr<TVolumePlanner> PlanVolumes(const TBookSettings& settings, const std::string& bookName,
                                            TTextBuffers& buffers, uint64_t textLength, uint64_t estimate,
                                            TMidletPaths& paths, std::optional<TDeflateAhead>& ahead,
                                            TProgressMeter& progress);

}  // namespace book
