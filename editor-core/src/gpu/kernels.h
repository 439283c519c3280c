#pragma once
// The kernel library: the compute kernels under fixed names, assembled from a common prelude, a generated
// constant block, shared parts and a body, compiled on first use and cached per context.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "gpu/context.h"

namespace gpu {

enum class KernelFamily : uint8_t { Development, Compositing, Adjustment, Scan, Film, Display, Reduce, Screen,
                                    Histogram };

struct KernelDef {
  std::string_view name;
  std::vector<std::string_view> parts;  // shared parts in source order
  KernelFamily family;
  // The workgroup size, as the kernel's source declares it: the one place it is written.
  uint32_t group_x = 0;
  uint32_t group_y = 0;
};

// Every kernel, in table order.
const std::vector<KernelDef>& kernel_table();
const KernelDef* find_kernel(std::string_view name);
// What keeps a kernel of the table from being assembled: no file, a parts line that does not read, or not
// exactly one workgroup size declared; none when it is whole. The build stops on any (kestrava-kernel-spirv-gen),
// so every kernel of a built program has its source.
std::optional<std::string> source_fault(std::string_view name);
// The workgroup size a kernel's text declares ("layout(local_size_x = 64, local_size_y = 4) in;", y 1 when not
// given), outside comment lines; an error when it declares none, more than one, or one that does not read.
::Result<std::array<uint32_t, 2>, std::string> declared_workgroup(std::string_view text);

// The workgroups a dispatch of the kernel needs to cover width x height places when each invocation takes
// `rows_each` rows (a column of that many, its group's height apart): ceil(width / group_x) x
// ceil(height / (group_y x rows_each)). None (0 x 0) for a name outside the table.
struct Groups {
  uint32_t x = 0;
  uint32_t y = 0;
};
Groups groups_over(std::string_view name, uint64_t width, uint64_t height, uint32_t rows_each = 1);
// The workgroup size a compiled module declares, read from its SPIR-V; none when it does not read or does not
// declare a fixed one.
std::optional<std::array<uint32_t, 2>> spirv_workgroup(const uint32_t* words, size_t count);

// Shortest round-trip text of a 32-bit float with a fraction digit; exponent form below 1e-4 and from 1e16.
std::string float_text(float v);
// The module-scope constants every kernel receives (29 lines).
std::string constant_block();
// A shared part's text (none for a name that is no file of shaders/lib/).
std::optional<std::string> shared_part_text(std::string_view part);
// The shared parts a kernel's file names on its first line ("// parts: lib_gamut lib_present"), in source order,
// as views into `kernel_file`; none without that line. A part that is not a written shared part, or one named
// twice, is an error naming it, on which the build stops (source_fault).
::Result<std::vector<std::string_view>, std::string> declared_parts(std::string_view kernel_file);
// Prelude, constants, the body's declarations, the shared parts, the body's code.
std::string assemble_source(const std::vector<std::string>& parts, std::string_view declarations,
                            std::string_view code);
// The full source of a kernel of the table; none for a name outside it.
std::optional<std::string> kernel_source(std::string_view name);

// FNV-1a of a kernel's source: what ties a module compiled with the program to the source it was made from.
uint64_t source_hash(std::string_view source);

// A kernel of the table compiled to SPIR-V when the program was built (glslc, the options of the run-time
// compiler). Given only while its source hash matches the source kernel_source gives now; else the kernel is
// compiled at run time.
struct SpirvWords {
  const uint32_t* words = nullptr;
  size_t count = 0;
};
std::optional<SpirvWords> precompiled_kernel(std::string_view name);
// Compiles a source to SPIR-V the way the run-time path does; none on a failure, with the compiler's message.
std::optional<std::vector<uint32_t>> compile_to_spirv(const std::string& label, const std::string& source,
                                                      std::string* error);

// The compiled kernel; a failed build gives null handles (logged, not cached). `spec` gives the kernel's
// specialisation constants in order (their defaults when empty): a software device runs both sides of every
// branch its lanes do not all take alike, so a kernel's features that are off are compiled out this way.
KernelPipeline pipeline(const GpuContext& ctx, std::string_view name, const std::vector<uint32_t>& spec = {});
// Body of the thread "gpu": builds every kernel once, those that show a document first, then runs
// `development` (a small development of default settings, from a layer above: the variants of the kernels it
// dispatches, each with its settings compiled in, are built only by a dispatch), then builds the rest in table
// order; runs `views` (the first view's own warm-up, from a layer above, which builds the kernels it runs) before
// that or after it. Nothing without a context, and nothing more once stopped.
void warm_up_pipelines(const std::function<void()>& views = {}, bool views_first = true,
                       const std::function<void()>& development = {});
// Makes a running warm-up stop after the kernel it is building, and later ones return at once (program exit).
void stop_warm_up();
// While held, a warm-up stops after the kernels that show a document (and the views run first) until released,
// stopped, or WARM_UP_HOLD_LIMIT passes: a photo opening at start-up has its first view on the way, and on a
// software device the other kernels' compiles would take the CPU and the device that view needs.
inline constexpr std::chrono::milliseconds WARM_UP_HOLD_LIMIT{4000};
void hold_warm_up();
void release_warm_up();

// Compiles a source under a label through the same path as the library's kernels (error scope, log line),
// without caching it.
KernelPipeline build_kernel(const GpuContext& ctx, const std::string& label, const std::string& source);

}  // namespace gpu
