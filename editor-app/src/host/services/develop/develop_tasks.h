#pragma once
// The raw development's jobs as tasks of the App's list: a development of a photo, the decode of a photo, and the
// white balance measured (Auto) or picked. None holds a quit: a development and a measure write nothing, and a
// quit tells a development's job to end. A full-size development and a decode take seconds and have a row in
// the busy line; a preview's development is over within a frame or two and has none. Only the white balance has
// a Stop: dropping its request keeps the photo's white as it was, while a stopped development or decode would
// only be started again by the next frame. A row shows once its job has run SHOW_AFTER.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "parts/tasks.h"

struct DevelopJobs;
struct DevelopJob;
struct DevelopSlots;
struct DecodeSlot;

namespace develop_tasks {

inline constexpr std::string_view DEVELOP = "develop";
inline constexpr std::string_view DECODE = "decode";
inline constexpr std::string_view WHITE_BALANCE = "white.balance";
// Seconds a development, a decode or a measure runs before its row shows: most are over sooner.
inline constexpr double SHOW_AFTER = 0.5;

// The scheduler's development job of a layer of the document of that name. Its poll ends it once the slot holds
// another job or none.
tasks::Task development(std::shared_ptr<DevelopSlots> slots, const DevelopJob& job, std::string_view name,
                        uint8_t lang);
// The running decode of the jobs' slot ("busy.decoding" with the photo's file name). Its poll ends it once the
// slot holds another decode or none.
tasks::Task decode(std::shared_ptr<DevelopJobs> jobs, const DecodeSlot& slot, uint8_t lang);
// The pending white balance request of the jobs. Stop forgets the request: its answer is never applied.
tasks::Task white_balance(std::shared_ptr<DevelopJobs> jobs, uint8_t lang);

}  // namespace develop_tasks
