// The kernel table, the generated constants, source assembly, the pipeline cache and the warm-up.
#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <cmath>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>

#include "color/color_constants.h"
#include "gpu/kernels.h"
#include "gpu/shader_sources.h"
#include "gpu_test_util.h"
#include "gpu_testing.h"

namespace {

std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  std::string l;
  while (std::getline(in, l)) out.push_back(l);
  return out;
}

TEST(KernelLibrary, TableHoldsTheNamesPartsAndGroupSizes) {
  const auto& t = gpu::kernel_table();
  // Names are unique and each is found; every kernel has its whole source; groups fit the limits the adapter
  // check asks of a device (256 invocations, 256 x 16).
  std::set<std::string_view> names;
  for (const auto& k : t) {
    SCOPED_TRACE(std::string(k.name));
    EXPECT_TRUE(names.insert(k.name).second);
    EXPECT_EQ(gpu::find_kernel(k.name), &k);
    EXPECT_EQ(gpu::source_fault(k.name), std::nullopt);
    EXPECT_TRUE(gpu::kernel_source(k.name).has_value());
    EXPECT_GE(k.group_x, 1u);
    EXPECT_GE(k.group_y, 1u);
    EXPECT_LE(k.group_x, 256u);
    EXPECT_LE(k.group_y, 16u);
    EXPECT_LE(k.group_x * k.group_y, 256u);
  }
  EXPECT_GT(t.size(), 0u);
  EXPECT_EQ(gpu::find_kernel("scan4_h")->parts, (std::vector<std::string_view>{"lib_scan4"}));
  EXPECT_EQ(gpu::find_kernel("gs_scan_v")->parts, (std::vector<std::string_view>{"lib_scan4", "lib_guided"}));
  EXPECT_EQ(gpu::find_kernel("cmp_adjust")->parts,
            (std::vector<std::string_view>{"lib_blend", "lib_mode", "lib_positive", "lib_part"}));
  EXPECT_EQ(gpu::find_kernel("box4_h")->group_x, 64u);
  EXPECT_EQ(gpu::find_kernel("g3_scan_v")->group_x, 256u);
  EXPECT_EQ(gpu::find_kernel("box4_2d")->group_y, 16u);
  EXPECT_EQ(gpu::find_kernel("nope"), nullptr);
  EXPECT_EQ(gpu::find_kernel("gather_max"), nullptr);
  EXPECT_FALSE(gpu::kernel_source("gather_max").has_value());
  EXPECT_NE(gpu::source_fault("gather_max"), std::nullopt) << "a name outside the table has no source";
}

TEST(KernelLibrary, KernelFilesNameTheSharedPartsTheyUse) {
  struct Case {
    const char* file;
    std::vector<std::string_view> parts;
    const char* error;  // a part the error names; null when the file is fine
  };
  const Case cases[] = {
      {"// parts: lib_gamut lib_present\nlayout(local_size_x = 16) in;\n", {"lib_gamut", "lib_present"}, nullptr},
      {"// parts:   lib_scan4\t lib_guided  \n//--- code\n", {"lib_scan4", "lib_guided"}, nullptr},
      {"// parts:\nvoid main() {}\n", {}, nullptr},
      {"layout(local_size_x = 16) in;\n// parts: lib_gamut\n", {}, nullptr},  // only the first line names parts
      {"// parts: lib_gamut lib_gamutt\n", {}, "lib_gamutt"},
      {"// parts: lib_common\n", {}, "lib_common"},  // every kernel has the prelude already
      {"// parts: k_light\n", {}, "k_light"},
      {"// parts: lib_part lib_part\n", {}, "lib_part"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto r = gpu::declared_parts(c.file);
    if (c.error) {
      ASSERT_FALSE(r.ok());
      EXPECT_NE(r.error().find(std::string("\"") + c.error + "\""), std::string::npos) << r.error();
    } else {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(*r, c.parts);
    }
  }
  // The table reads the kernels' own files, and the parts line is left out of the source.
  EXPECT_EQ(gpu::find_kernel("present")->parts, (std::vector<std::string_view>{"lib_gamut", "lib_present"}));
  EXPECT_EQ(gpu::find_kernel("film_finish")->parts,
            (std::vector<std::string_view>{"lib_blend", "lib_mode", "lib_film", "lib_part"}));
  EXPECT_TRUE(gpu::find_kernel("reduce")->parts.empty());
  for (const auto& k : gpu::kernel_table()) {
    const auto src = gpu::kernel_source(k.name);
    ASSERT_TRUE(src) << k.name;
    EXPECT_EQ(src->find("// parts:"), std::string::npos) << k.name;
  }
}

TEST(KernelLibrary, RowAndColumnKernelsOfOneSourceDifferOnlyInTheirAxis) {
  for (std::string base : {"scan4", "scan2", "scan_ext", "slide2", "slide4", "conv", "film_conv", "film_box",
                           "fringe_max", "box4", "box_ext", "gs_scan", "gs_slide", "box_mean"}) {
    SCOPED_TRACE(base);
    auto h = gpu::kernel_source(base + "_h");
    auto v = gpu::kernel_source(base + "_v");
    ASSERT_TRUE(h && v);
    const size_t at = h->find("#define VERTICAL 0\n");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(h->find("#define VERTICAL", at + 1), std::string::npos);
    std::string flipped = *h;
    flipped[at + std::string_view("#define VERTICAL ").size()] = '1';
    EXPECT_EQ(flipped, *v);
    EXPECT_EQ(gpu::find_kernel(base + "_h")->parts, gpu::find_kernel(base + "_v")->parts);
  }
  // Only the table's row and column names take the shared source.
  EXPECT_EQ(gpu::find_kernel("scan4"), nullptr);
  EXPECT_FALSE(gpu::kernel_source("scan4_hv").has_value());
  EXPECT_EQ(gpu::kernel_source("reduce")->find("VERTICAL"), std::string::npos);
}

TEST(KernelLibrary, AKernelsFamilyIsTheFolderOfItsFile) {
  using F = gpu::KernelFamily;
  const std::pair<std::string_view, F> cases[] = {
      {"cmp_over", F::Compositing}, {"cmp_klane", F::Compositing}, {"cmp_adjust", F::Adjustment},
      {"cmp_scan", F::Scan},        {"film_conv_v", F::Film},      {"film_finish", F::Film},
      {"cmp_cmyk", F::Display},     {"reduce", F::Reduce},         {"present_px", F::Screen},
      {"histogram", F::Histogram},  {"light", F::Development},     {"scan4_h", F::Development}};
  for (auto [name, family] : cases) EXPECT_EQ(gpu::find_kernel(name)->family, family) << name;
}

TEST(KernelLibrary, EveryKernelFileIsARowAndTheLongStandingKernelsKeepTheirGroups) {
  // Adding a kernel is adding its file: each k_<name> source outside lib/ is the row <name>, one of both axes
  // (k_<base>_hv) the rows <base>_h and <base>_v, and nothing else is a row.
  std::multiset<std::string> from_files;
  for (size_t i = 0; i < gpu::shader_sources::COUNT; ++i) {
    const std::string file = gpu::shader_sources::SOURCES[i].name;
    if (std::string_view(gpu::shader_sources::SOURCES[i].folder) == "lib") continue;
    ASSERT_TRUE(file.starts_with("k_")) << file;
    const std::string name = file.substr(2);
    if (name.ends_with("_hv")) {
      from_files.insert(name.substr(0, name.size() - 3) + "_h");
      from_files.insert(name.substr(0, name.size() - 3) + "_v");
    } else {
      from_files.insert(name);
    }
  }
  std::multiset<std::string> table;
  for (const auto& k : gpu::kernel_table()) table.insert(std::string(k.name));
  EXPECT_EQ(table, from_files);

  // The kernels other builds rely on keep their names and workgroups.
  const std::vector<std::string_view> fixed = {
      "box_mean_h", "box_mean_v", "box_ext_h", "box_ext_v", "box4_h", "box4_v", "box4_2d", "box2_2d", "conv_2d",
      "cap_prep", "cap_base", "cap_ratio", "cap_update", "cap_finish", "nr_prep", "nr_prep_lin", "scan4_h",
      "scan4_v", "scan2_h", "scan2_v", "scan_ext_h", "scan_ext_v", "guided_prep", "guided_ab", "guided_out",
      "guided3_ab", "gs_box2d", "gs_scan_h", "gs_scan_v", "g3_box2d", "g3_scan_v", "gather_plane", "lens", "light",
      "mask_alpha", "mask_accum", "mask_brush", "mask_combine", "brush_refs", "brush_guide", "max_stops",
      "local_apply", "pyr_down", "pyr_down4", "buf_to_plane", "llf_remap4", "llf_acc4", "pyr_up", "tm_pack",
      "tm_plain", "pyr_mode", "nr_shot", "nr_matrix", "nr_gain", "nr_sigma", "nr_down", "nr_nlm", "nr_nlm_lin",
      "nr_diff", "nr_up", "nr_join", "nr_join_box", "presence", "dehaze", "bw", "tone_level", "tone_apply", "finish",
      "present", "reduce", "view_warp", "cmp_clear", "cmp_over", "cmp_clip", "cmp_adjust", "cmp_scan", "cmp_to_rgb",
      "cmp_cmyk", "cmp_klane", "film_level", "film_gf_ab", "film_expose", "film_pick", "film_down", "film_up",
      "film_conv_h", "film_conv_v", "film_box_h", "film_box_v", "film_mix", "film_join", "film_dens", "film_adj",
      "film_finish", "histogram", "fringe_lab", "fringe_span", "fringe_max_h", "fringe_max_v", "fringe_mask",
      "fringe_apply"};
  // Groups of the fixed table: 64 x 1 for the row boxes, 256 x 1 for the scans and the gather, 64 x 4 for light
  // and finish (rows run faster than squares on a software device), else 16 x 16.
  const std::set<std::string_view> rows = {"box_mean_h", "box_mean_v", "box_ext_h", "box_ext_v", "box4_h", "box4_v"};
  const std::set<std::string_view> scans = {"scan_ext_h", "scan_ext_v", "gather_plane", "scan4_h", "scan4_v",
                                            "scan2_h", "scan2_v", "gs_scan_h", "gs_scan_v", "g3_scan_v"};
  const std::set<std::string_view> deep_rows = {"light", "finish"};
  for (size_t i = 0; i < fixed.size(); ++i) {
    const auto want = rows.count(fixed[i])        ? std::pair{64u, 1u}
                      : scans.count(fixed[i])     ? std::pair{256u, 1u}
                      : deep_rows.count(fixed[i]) ? std::pair{64u, 4u}
                                                  : std::pair{16u, 16u};
    const gpu::KernelDef* k = gpu::find_kernel(fixed[i]);
    ASSERT_NE(k, nullptr) << fixed[i];
    EXPECT_EQ(std::pair(k->group_x, k->group_y), want) << fixed[i];
  }
}

TEST(KernelLibrary, AKernelsWorkgroupIsReadFromItsOneDeclaration) {
  struct Case {
    const char* text;
    std::array<uint32_t, 2> group;
    const char* error;  // a piece of the error; null when the text reads
  };
  const Case cases[] = {
      {"layout(local_size_x = 64, local_size_y = 4) in;\n", {64, 4}, nullptr},
      {"void f() {}\n  layout( local_size_x=256 ) in;\n", {256, 1}, nullptr},  // y is 1 when not given
      {"layout(local_size_y = 2, local_size_x = 8, local_size_z = 1) in;\n", {8, 2}, nullptr},
      {"// layout(local_size_x = 16, local_size_y = 16) in;\nlayout(local_size_x = 32) in;\n", {32, 1}, nullptr},
      {"layout(set = 0, binding = 0) buffer B { float b[]; };\n", {}, "no workgroup size"},
      {"layout(local_size_x = 16, local_size_y = 16) in;\nlayout(local_size_x = 64) in;\n", {}, "2 times"},
      {"layout(local_size_x = 16, local_size_y = 16, local_size_z = 4) in;\n", {}, "depth"},
      {"layout(local_size_x = 0) in;\n", {}, "no size"},
      {"layout(local_size_x = N) in;\n", {}, "does not read"},
      {"layout(local_size_x_id = 0) in;\n", {}, "local_size_x_id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto r = gpu::declared_workgroup(c.text);
    if (c.error) {
      ASSERT_FALSE(r.ok());
      EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
    } else {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(*r, c.group);
    }
  }
}

// The table's workgroup of every kernel is the one its compiled module runs (the SPIR-V's LocalSize), so that
// dispatches counted from the row cover what the kernel writes; a kernel whose size is declared in a shared part
// (lib_scan4, lib_box2d, ...) included.
TEST(KernelLibrary, EveryRowsWorkgroupIsTheOneItsModuleDeclares) {
  for (const auto& k : gpu::kernel_table()) {
    SCOPED_TRACE(std::string(k.name));
    std::vector<uint32_t> words;
    if (const auto kept = gpu::precompiled_kernel(k.name)) {
      words.assign(kept->words, kept->words + kept->count);
    } else {
      std::string error;
      const auto compiled = gpu::compile_to_spirv(std::string(k.name), *gpu::kernel_source(k.name), &error);
      ASSERT_TRUE(compiled) << error;
      words = *compiled;
    }
    const auto group = gpu::spirv_workgroup(words.data(), words.size());
    ASSERT_TRUE(group);
    EXPECT_EQ(*group, (std::array<uint32_t, 2>{k.group_x, k.group_y}));
  }
  // The reading of the module itself, on a source of a known size.
  std::string error;
  const auto small = gpu::compile_to_spirv("small", "#version 450\nlayout(local_size_x = 8, local_size_y = 2) in;\n"
                                                    "void main() {}\n", &error);
  ASSERT_TRUE(small) << error;
  EXPECT_EQ(gpu::spirv_workgroup(small->data(), small->size()), (std::array<uint32_t, 2>{8, 2}));
  const uint32_t junk[] = {1, 2, 3};
  EXPECT_EQ(gpu::spirv_workgroup(junk, 3), std::nullopt);
}

TEST(KernelLibrary, FloatTextIsShortestWithAFractionAndExponentsAtTheEnds) {
  struct Case {
    float v;
    const char* text;
  };
  for (Case c : {Case{16.0f, "16.0"}, Case{29.0f, "29.0"}, Case{8.6e-5f, "8.6e-5"}, Case{0.28804f, "0.28804"},
                 Case{-0.004072047f, "-0.004072047"}, Case{1e-4f, "0.0001"}, Case{9.9e-5f, "9.9e-5"},
                 Case{1e16f, "1e16"}, Case{0.0f, "0.0"}, Case{0.1f, "0.1"}, Case{1.0f / 3.0f, "0.33333334"},
                 Case{1e-30f, "1e-30"}})
    EXPECT_EQ(gpu::float_text(c.v), c.text) << c.v;
}

TEST(KernelLibrary, ConstantBlockHasItsLinesInOrder) {
  const std::string block = gpu::constant_block();
  auto lines = lines_of(block);
  ASSERT_EQ(lines.size(), 29u);
  EXPECT_EQ(lines[0], "const vec3 LUMA = vec3(0.28804, 0.711874, 8.6e-5);");
  EXPECT_EQ(lines[1], "const float NEAR_CLIP_FROM = 0.4;");
  EXPECT_EQ(lines[13], "const float BLACK_CURVE = 1.4;");
  EXPECT_EQ(lines[14], "const float BAND_HUES[8] = float[8](29.0, 57.0, 105.0, 142.0, 195.0, 262.0, 295.0, 330.0);");
  EXPECT_EQ(lines[15], "const float GAMUT_THRESHOLD = 0.9;");
  EXPECT_EQ(lines[17], "const float GAMUT_SAFE = 0.7;");
  EXPECT_EQ(lines[18],
            "const float OKLAB_M2[9] = float[9](0.21045426, 0.7936178, -0.004072047, 1.9779985, -2.4285922, "
            "0.4505937, 0.025904037, 0.78277177, -0.80867577);");
  EXPECT_EQ(lines[19],
            "const float OKLAB_M2_INV[9] = float[9](1.0, 0.39633778, 0.21580376, 1.0, -0.105561346, "
            "-0.06385417, 1.0, -0.08948418, -1.2914855);");
  EXPECT_EQ(lines[20], "const float HAZE_ADD_MOST = 0.7;");
  EXPECT_EQ(lines[25], "const float HAZE_MORE_COLOR = 0.3;");
  EXPECT_EQ(lines[26], "const float BW_LEAST = 0.015625;");
  EXPECT_EQ(lines[27], "const float BW_MOST = 16.0;");
  EXPECT_EQ(lines[28], "const int TONING_STEPS = 65;");
  // Colour constants come from the header the CPU colour code uses.
  EXPECT_NE(lines[0].find(gpu::float_text(color_constants::LUMA[1])), std::string::npos);
}

TEST(KernelLibrary, SourcesAreAssembledInOrder) {
  const std::string src = gpu::assemble_source({}, "DECL", "CODE");
  const std::string block = gpu::constant_block();
  const size_t at = src.find(block);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(src.rfind("#version 450", 0), 0u);
  // No shared parts: the declarations' line break and the empty parts' one follow each other.
  EXPECT_EQ(src.substr(at + block.size()), "\nDECL\n\nCODE");
  EXPECT_EQ(gpu::assemble_source({"P1", "P2"}, "D", "C").substr(at + block.size()), "\nD\nP1\nP2\nC");

  auto h = gpu::kernel_source("scan4_h");
  auto v = gpu::kernel_source("g3_scan_v");
  ASSERT_TRUE(h && v);
  EXPECT_NE(h->find("s4_buf"), std::string::npos);
  EXPECT_EQ(h->find("guided_model(vec4"), std::string::npos);
  EXPECT_NE(v->find("guided_model(vec4"), std::string::npos);
  EXPECT_LT(v->find("s4_buf"), v->find("guided_model(vec4"));
  // lib_mode carries its constants from the colour header.
  EXPECT_EQ(gpu::shared_part_text("lib_mode")->rfind("const vec3 SP_D50 = vec3(0.9642, 1.0, 0.8249);", 0), 0u);
  EXPECT_FALSE(gpu::shared_part_text("lib_histogram").has_value());
  EXPECT_NE(gpu::kernel_source("film_finish")->find("fl_finish("), std::string::npos);
}

TEST(KernelLibrary, CachedKernelsShareHandlesAndFailuresAreNotCached) {
  // A fresh context: one shared with earlier tests in this process may have built the kernel already.
  gpu::testing::reset_slot();
  GPU_CONTEXT_OR_SKIP(ctx);
  auto& log = gputest::LogCapture::get();
  log.clear();
  const uint64_t n0 = gpu::testing::compile_count();
  gpu::KernelPipeline a = gpu::pipeline(*ctx, "box4_2d");
  ASSERT_TRUE(a.pipeline && a.pipeline->pipeline);
  EXPECT_EQ(a.layout->bindings.size(), 3u);
  EXPECT_EQ(a.layout->bindings[1].type, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE);
  EXPECT_EQ(a.layout->bindings[1].storage_format, gpu::TextureFormat::Rgba32Float);
  gpu::KernelPipeline b = gpu::pipeline(*ctx, "box4_2d");
  EXPECT_EQ(a.pipeline, b.pipeline);
  EXPECT_EQ(a.layout, b.layout);
  EXPECT_EQ(gpu::testing::compile_count(), n0 + 1);

  // A source that does not compile: logged with its name each time, never cached, handles still returned.
  const std::string bad = gpu::assemble_source({}, "", "void main() { undefined_thing(); }");
  for (int i = 0; i < 2; ++i) {
    gpu::KernelPipeline k = gpu::build_kernel(*ctx, "broken", bad);
    EXPECT_TRUE(k.pipeline && k.layout);
    EXPECT_FALSE(k.pipeline->pipeline);
  }
  EXPECT_EQ(log.count("GPU: kernel broken doesn't compile: "), 2);
  EXPECT_EQ(ctx->kernels.count("broken"), 0u);

  // A module under a kernel's name whose workgroup is not its row's is refused: the kernel's dispatches count
  // their groups from the row, so they would cover another area than the module writes.
  const std::string square =
      gpu::assemble_source({}, "layout(local_size_x = 16, local_size_y = 16) in;\n", "void main() {}");
  EXPECT_FALSE(gpu::build_kernel(*ctx, "light", square).pipeline->pipeline);
  EXPECT_EQ(log.count("GPU: kernel light doesn't compile: light: the module's workgroup is not the 64 x 4 of its row"),
            1);
  const std::string deep_rows =
      gpu::assemble_source({}, "layout(local_size_x = 64, local_size_y = 4) in;\n", "void main() {}");
  EXPECT_TRUE(gpu::build_kernel(*ctx, "light", deep_rows).pipeline->pipeline);

  // Names outside the table (a kernel once listed without a body among them) fail with a clear line;
  // dispatching them is a validation error.
  EXPECT_FALSE(gpu::pipeline(*ctx, "gather_max").pipeline);
  EXPECT_EQ(log.count("GPU: unknown kernel gather_max"), 1);
  EXPECT_FALSE(gpu::pipeline(*ctx, "no_such_kernel").pipeline);
  EXPECT_EQ(log.count("GPU: unknown kernel no_such_kernel"), 1);
  gpu::ErrorScope scope(*ctx, gpu::ErrorFilter::Validation);
  gpu::KernelBatch batch(ctx, 0);
  gpu::run_kernel(batch, "gather_max", {}, 1, 1);
  EXPECT_EQ(scope.pop().value_or(""), "kernel gather_max has no pipeline");
}

// A parameter block is read as the kernel declares it: its size comes from the module, and a buffer that holds
// less (a C++ mirror that fell behind the kernel's block) is refused before it is dispatched.
TEST(KernelLibrary, AParameterBufferSmallerThanTheKernelsBlockIsRefused) {
  GPU_CONTEXT_OR_SKIP(ctx);
  struct Case {
    const char* kernel;
    uint32_t binding;
    uint64_t bytes;  // as the kernel's file declares it
  };
  const Case cases[] = {
      {"dehaze", 3, 6 * 4},        // six floats
      {"nr_prep_rows", 4, 3 * 4},  // three floats
      {"nr_join_box", 8, 0},       // an open array of weights counts none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kernel);
    const gpu::KernelPipeline kp = gpu::pipeline(*ctx, c.kernel);
    ASSERT_TRUE(kp.layout && kp.layout->bindings.size() > c.binding);
    EXPECT_EQ(kp.layout->bindings[c.binding].block_bytes, c.bytes);
  }

  // box_mean_h's block, one float short and whole (a larger one is allowed: passes share one block between
  // kernels that each read a leading part of it).
  const gpu::KernelPipeline box = gpu::pipeline(*ctx, "box_mean_h");
  ASSERT_TRUE(box.layout);
  size_t prm = box.layout->bindings.size();
  for (size_t i = 0; i < box.layout->bindings.size(); ++i)
    if (box.layout->bindings[i].type == VK_DESCRIPTOR_TYPE_STORAGE_BUFFER) prm = i;
  ASSERT_LT(prm, box.layout->bindings.size());
  const uint64_t block = box.layout->bindings[prm].block_bytes;
  ASSERT_GE(block, 8u);
  std::vector<gpu::GpuTexture> textures;
  for (const auto& binding : box.layout->bindings)
    textures.push_back(gpu::GpuTexture::create(ctx->device, 8, 8,
                                               binding.storage_format.value_or(gpu::TextureFormat::R32Float)));
  for (const uint64_t words : {block / 4 - 1, block / 4, block / 4 + 1}) {
    SCOPED_TRACE(words);
    std::vector<gpu::Binding> b;
    for (size_t i = 0; i < box.layout->bindings.size(); ++i) {
      const auto type = box.layout->bindings[i].type;
      if (i == prm)
        b.push_back(gpu::Binding::buf(gpu::gpu_params_buffer(*ctx, std::vector<float>(words, 1.0f))));
      else if (type == VK_DESCRIPTOR_TYPE_STORAGE_IMAGE)
        b.push_back(gpu::Binding::written(textures[i]));
      else
        b.push_back(gpu::Binding::read(textures[i]));
    }
    gpu::ErrorScope scope(*ctx, gpu::ErrorFilter::Validation);
    gpu::KernelBatch batch(ctx, 0);
    gpu::run_kernel(batch, "box_mean_h", b, 1, 1);
    const std::string error = scope.pop().value_or("");
    if (words * 4 < block)
      EXPECT_EQ(error, "kernel box_mean_h binding " + std::to_string(prm) + ": a buffer of " +
                           std::to_string(words * 4) + " bytes for a block of " + std::to_string(block));
    else
      EXPECT_EQ(error, "");
  }
}

// A dispatch given the places it covers counts its workgroups from the kernel's row, whatever shape that row
// declares; nothing is recorded when there is nothing to cover.
TEST(KernelLibrary, ADispatchOverPlacesCountsItsGroupsFromTheRow) {
  GPU_CONTEXT_OR_SKIP(ctx);
  struct Case {
    const char* kernel;
    uint64_t width, height;
    gpu::Groups want;  // none recorded when 0 x 0
  };
  const Case cases[] = {
      {"cmp_clear", 33, 17, {3, 2}},  // 16 x 16
      {"cmp_clear", 16, 16, {1, 1}},
      {"box4_h", 129, 7, {3, 7}},    // 64 x 1
      {"scan4_h", 257, 3, {2, 3}},   // 256 x 1
      {"light", 64, 9, {1, 3}},      // 64 x 4
      {"cmp_clear", 0, 5, {0, 0}},
  };
  std::deque<gpu::GpuTexture> keep;  // bindings point at them: no moves
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kernel) + " " + std::to_string(c.width) + " x " + std::to_string(c.height));
    const gpu::KernelPipeline kp = gpu::pipeline(*ctx, c.kernel);
    ASSERT_TRUE(kp.layout);
    // Bindings of the kinds the module declares; what they hold does not matter to the count.
    std::vector<gpu::Binding> b;
    for (const auto& binding : kp.layout->bindings) {
      if (binding.type == VK_DESCRIPTOR_TYPE_STORAGE_BUFFER) {
        b.push_back(gpu::Binding::buf(gpu::gpu_params_buffer(
            *ctx, std::vector<float>(std::max<uint64_t>(binding.block_bytes / 4, 1), 0.0f))));
        continue;
      }
      keep.push_back(gpu::GpuTexture::create(ctx->device, 4, 4,
                                             binding.storage_format.value_or(gpu::TextureFormat::R32Float)));
      b.push_back(binding.type == VK_DESCRIPTOR_TYPE_STORAGE_IMAGE ? gpu::Binding::written(keep.back())
                                                                   : gpu::Binding::read(keep.back()));
    }
    gpu::testing::record_kernels(true);
    (void)gpu::testing::take_recorded_kernels();
    {
      gpu::ErrorScope scope(*ctx, gpu::ErrorFilter::Validation);
      gpu::KernelBatch batch(ctx, 0);
      gpu::run_kernel_over(batch, c.kernel, b, c.width, c.height);
      EXPECT_EQ(scope.pop().value_or(""), "");
    }
    const auto recorded = gpu::testing::take_recorded_kernels();
    gpu::testing::record_kernels(false);
    if (c.want.x == 0) {
      EXPECT_TRUE(recorded.empty());
      continue;
    }
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].groups.x, c.want.x);
    EXPECT_EQ(recorded[0].groups.y, c.want.y);
  }
}

TEST(KernelLibrary, WarmUpCompilesEveryKernelOrNothingWithoutContext) {
  GPU_CONTEXT_OR_SKIP(ctx);
  gpu::warm_up_pipelines();
  for (const auto& k : gpu::kernel_table()) EXPECT_EQ(ctx->kernels.count(std::string(k.name)), 1u) << k.name;
  // Variants built for a development's settings ("light#1#0...") by tests before this one are no table kernels.
  size_t plain = 0;
  for (const auto& [key, kernel] : ctx->kernels) plain += key.find('#') == std::string::npos;
  EXPECT_EQ(plain, gpu::kernel_table().size());

  gpu::testing::set_fake_adapters(std::vector<gpu::testing::FakeAdapter>{});
  gpu::testing::reset_slot();
  const uint64_t n = gpu::testing::compile_count();
  gpu::warm_up_pipelines();
  EXPECT_EQ(gpu::testing::compile_count(), n);
  gpu::testing::set_fake_adapters(std::nullopt);
  gpu::testing::reset_slot();
}

// The first view's warm-up runs once, on the warm-up's context, before the library is built or after it: on a
// fresh context it finds no kernel built or every one, and the library is whole afterwards.
TEST(KernelLibrary, WarmUpRunsTheViewsBeforeOrAfterBuildingTheLibrary) {
  GPU_CONTEXT_OR_SKIP(first);
  first.reset();
  const size_t built = gpu::kernel_table().size();
  for (const bool views_first : {true, false}) {
    gpu::testing::reset_slot();
    gpu::Result<gpu::ContextRef> got = gpu::context();
    ASSERT_TRUE(got.ok());
    gpu::ContextRef ctx = *got;
    int calls = 0;
    size_t built_then = SIZE_MAX;
    gpu::warm_up_pipelines(
        [&] {
          ++calls;
          gpu::Result<gpu::ContextRef> now = gpu::context();
          EXPECT_TRUE(now.ok() && now->get() == ctx.get());
          std::lock_guard lk(ctx->kernels_mutex);
          built_then = ctx->kernels.size();
        },
        views_first);
    EXPECT_EQ(calls, 1) << views_first;
    EXPECT_EQ(built_then, views_first ? 0u : built) << views_first;
    EXPECT_EQ(ctx->kernels.size(), built) << views_first;
  }
}

// A held warm-up builds what showing a document needs and then waits, leaving the CPU and the device to the
// first view of a photo opening at start-up; the release lets it build the rest.
TEST(KernelLibrary, HeldWarmUpStopsAfterTheKernelsThatShowADocumentUntilReleased) {
  GPU_CONTEXT_OR_SKIP(first);
  first.reset();
  gpu::testing::reset_slot();
  gpu::Result<gpu::ContextRef> got = gpu::context();
  ASSERT_TRUE(got.ok());
  gpu::ContextRef ctx = *got;
  size_t showing = 0;
  const size_t built = gpu::kernel_table().size();
  for (const auto& k : gpu::kernel_table()) {
    if (k.family == gpu::KernelFamily::Screen || k.family == gpu::KernelFamily::Compositing ||
        k.family == gpu::KernelFamily::Display || k.family == gpu::KernelFamily::Reduce)
      ++showing;
  }
  ASSERT_GT(showing, 0u);
  ASSERT_GT(built, showing);
  auto kernels_now = [&] {
    std::lock_guard lk(ctx->kernels_mutex);
    return ctx->kernels.size();
  };
  gpu::hold_warm_up();
  std::thread warm([] { gpu::warm_up_pipelines(); });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (kernels_now() < showing && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Long enough for several more builds, well short of the hold's limit.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::set<std::string> held;
  {
    std::lock_guard lk(ctx->kernels_mutex);
    for (const auto& [name, kp] : ctx->kernels) held.insert(name);
  }
  EXPECT_EQ(held.size(), showing);
  for (const std::string& name : held) {
    const gpu::KernelDef* k = gpu::find_kernel(name);
    ASSERT_NE(k, nullptr) << name;
    EXPECT_TRUE(k->family == gpu::KernelFamily::Screen || k->family == gpu::KernelFamily::Compositing ||
                k->family == gpu::KernelFamily::Display || k->family == gpu::KernelFamily::Reduce)
        << name;
  }
  gpu::release_warm_up();
  warm.join();
  EXPECT_EQ(kernels_now(), built);

  // The hold ended with that warm-up (a second release changes nothing): the next one, with every kernel
  // cached, returns at once instead of waiting out the limit.
  gpu::release_warm_up();
  const auto start = std::chrono::steady_clock::now();
  gpu::warm_up_pipelines();
  EXPECT_LT(std::chrono::steady_clock::now() - start, gpu::WARM_UP_HOLD_LIMIT / 2);
}

// The modules compiled with the program are what the run-time compiler makes of the same sources, word for word,
// so a pipeline built from either runs the same code; every kernel of the table has one, and nothing else does.
TEST(KernelLibrary, PrecompiledModulesEqualTheRunTimeCompilersOutput) {
  if (!gpu::precompiled_kernel("present")) GTEST_SKIP() << "built without glslc: every kernel compiles at run time";
  for (const auto& k : gpu::kernel_table()) {
    SCOPED_TRACE(std::string(k.name));
    const std::optional<gpu::SpirvWords> kept = gpu::precompiled_kernel(k.name);
    ASSERT_TRUE(kept.has_value());
    std::string error;
    const std::optional<std::vector<uint32_t>> now =
        gpu::compile_to_spirv(std::string(k.name), *gpu::kernel_source(k.name), &error);
    ASSERT_TRUE(now.has_value()) << error;
    ASSERT_EQ(kept->count, now->size());
    EXPECT_TRUE(std::equal(now->begin(), now->end(), kept->words));
  }
  EXPECT_FALSE(gpu::precompiled_kernel("nope").has_value());
}

// ---- shared parts run through small test kernels ----

struct Probe {
  gpu::ContextRef ctx;
  // Runs `code` (which writes imageStore(dst, ivec2(i, 0), ...) for i < n) with prm and the parts given.
  std::vector<float> run(const std::vector<std::string>& parts, const std::string& code, const std::vector<float>& prm,
                         uint32_t n) {
    const std::string decl =
        "layout(set = 0, binding = 0, rgba32f) writeonly uniform image2D dst;\n"
        "layout(set = 0, binding = 1, std430) readonly buffer Prm { float prm[]; };\n"
        "layout(local_size_x = 16, local_size_y = 1) in;";
    gpu::KernelPipeline kp = gpu::build_kernel(*ctx, "probe", gpu::assemble_source(parts, decl, code));
    EXPECT_TRUE(kp.pipeline && kp.pipeline->pipeline);
    if (!kp.pipeline || !kp.pipeline->pipeline) return {};
    gpu::GpuTexture dst = gpu::GpuTexture::create(ctx->device, n, 1, gpu::TextureFormat::Rgba32Float);
    gpu::Buffer pb = gpu::gpu_params_buffer(*ctx, prm);
    gpu::Encoder enc(ctx->device);
    VkDescriptorSet set = enc.allocate_set(kp.layout->layout);
    VkDescriptorImageInfo ii{VK_NULL_HANDLE, dst.view->view, VK_IMAGE_LAYOUT_GENERAL};
    VkDescriptorBufferInfo bi{pb->buffer, 0, VK_WHOLE_SIZE};
    VkWriteDescriptorSet w[2] = {};
    w[0].sType = w[1].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    w[0].dstSet = w[1].dstSet = set;
    w[0].dstBinding = 0;
    w[0].descriptorCount = 1;
    w[0].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    w[0].pImageInfo = &ii;
    w[1].dstBinding = 1;
    w[1].descriptorCount = 1;
    w[1].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    w[1].pBufferInfo = &bi;
    vkUpdateDescriptorSets(ctx->device->vk(), 2, w, 0, nullptr);
    enc.keep(dst.texture);
    enc.keep(dst.view);
    enc.keep(pb);
    enc.dispatch(kp.pipeline, set, (n + 15) / 16, 1);
    ctx->submit(enc.finish());
    return gputest::read_float_texture(*ctx, dst);
  }
};

TEST(SharedParts, LerpAtClampsNaNNegativeAndBeyond) {
  GPU_CONTEXT_OR_SKIP(ctx);
  Probe p{ctx};
  const float nan = std::nanf("");
  auto out = p.run({},
                   "void main() { int i = int(gl_GlobalInvocationID.x); if (i >= 5) return;\n"
                   "  LerpAt l = lerp_at(prm[i], 4); imageStore(dst, ivec2(i, 0), vec4(float(l.i), l.t, 0, 0)); }",
                   {nan, -2.0f, 1.25f, 3.0f, 9.0f}, 5);
  ASSERT_EQ(out.size(), 20u);
  const float want[5][2] = {{0, 0}, {0, 0}, {1, 0.25f}, {2, 1}, {2, 1}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(out[i * 4], want[i][0]) << i;
    EXPECT_FLOAT_EQ(out[i * 4 + 1], want[i][1]) << i;
  }
}

TEST(SharedParts, CubeRootIsCloseAcrossTheWholeFloatRange) {
  GPU_CONTEXT_OR_SKIP(ctx);
  // Every binade from the smallest normal floats to the largest, both signs, plus the awkward values (the
  // device may take denormals as zero, so none is asked).
  std::vector<float> x = {0.0f, -0.0f, 1.0f, -8.0f, 27.0f, 1.2e-38f, 9.9e-31f, 1.1e-30f, 9.9e29f, 1.1e30f, 3.4e38f, -3.4e38f};
  for (int e = -126; e <= 127; e += 3)
    for (float m : {1.0f, 1.37f, 1.99f}) x.push_back((e % 2 ? -1.0f : 1.0f) * std::ldexp(m, e));
  const size_t finite = x.size();
  x.insert(x.end(), {INFINITY, -INFINITY, std::nanf("")});
  const uint32_t n = static_cast<uint32_t>(x.size());
  auto out = Probe{ctx}.run({},
                            "void main() { int i = int(gl_GlobalInvocationID.x); if (i >= " + std::to_string(n) +
                                ") return;\n  imageStore(dst, ivec2(i, 0), vec4(cbrt(prm[i]), 0, 0, 0)); }",
                            x, n);
  ASSERT_EQ(out.size(), n * 4u);
  for (size_t i = 0; i < finite; ++i) {
    const double want = std::cbrt(double(x[i]));
    EXPECT_LE(std::fabs(out[i * 4] - want), 4e-7 * std::fabs(want)) << "cbrt(" << x[i] << ")";
    if (x[i] != 0) EXPECT_EQ(std::signbit(out[i * 4]), std::signbit(x[i])) << x[i];
  }
  EXPECT_EQ(out[finite * 4], INFINITY);
  EXPECT_EQ(out[(finite + 1) * 4], -INFINITY);
  EXPECT_TRUE(std::isnan(out[(finite + 2) * 4]));
}

// CPU twin of the gamut fit on the same parameter block (luminance weights, reach, scale, matrices).
struct GamutTwin {
  const float* prm;
  static float cbrt_(float x) { return std::copysign(std::pow(std::fabs(x), 1.0f / 3.0f), x); }
  static float powp(float v, float e) { return v <= 0 ? 0 : std::exp2(e * std::log2(v)); }
  std::array<float, 3> mat(int o, std::array<float, 3> c) const {
    return {prm[o] * c[0] + prm[o + 1] * c[1] + prm[o + 2] * c[2], prm[o + 3] * c[0] + prm[o + 4] * c[1] + prm[o + 5] * c[2],
            prm[o + 6] * c[0] + prm[o + 7] * c[1] + prm[o + 8] * c[2]};
  }
  static std::array<float, 3> mat9(const std::array<float, 9>& m, std::array<float, 3> c) {
    return {m[0] * c[0] + m[1] * c[1] + m[2] * c[2], m[3] * c[0] + m[4] * c[1] + m[5] * c[2],
            m[6] * c[0] + m[7] * c[1] + m[8] * c[2]};
  }
  std::array<float, 3> oklab(int o, std::array<float, 3> c) const {
    auto l = mat(o, c);
    return mat9(color_constants::OKLAB_M2, {cbrt_(l[0]), cbrt_(l[1]), cbrt_(l[2])});
  }
  std::array<float, 3> oklab_rgb(int o, std::array<float, 3> lab) const {
    auto r = mat9(color_constants::OKLAB_M2_INV, lab);
    return mat(o + 9, {r[0] * r[0] * r[0], r[1] * r[1] * r[1], r[2] * r[2] * r[2]});
  }
  bool inside(int o, std::array<float, 3> lab, float k) const {
    auto c = oklab_rgb(o + 5, {lab[0], lab[1] * k, lab[2] * k});
    for (float v : c)
      if (!(v >= -1e-6f && v <= 1.0f + 1e-6f)) return false;
    return true;
  }
  float compress(int o, float d) const {
    const float t = color_constants::GAMUT_THRESHOLD;
    if (d <= t) return d;
    float s = prm[o + 4], x = (d - t) / s, p = color_constants::GAMUT_POWER;
    return t + s * x / powp(1 + powp(x, p), 1 / p);
  }
  std::array<float, 3> fit(int o, std::array<float, 3> c) const {
    float y = prm[o] * c[0] + prm[o + 1] * c[1] + prm[o + 2] * c[2];
    if (!(y > 0) || y > 3.0e38f) return {0, 0, 0};
    float mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]});
    if (mx <= 1 && (y - mn) / y <= color_constants::GAMUT_SAFE)
      return {std::max(c[0], 0.f), std::max(c[1], 0.f), std::max(c[2], 0.f)};
    auto lab = oklab(o + 5, c);
    float chroma = std::sqrt(lab[1] * lab[1] + lab[2] * lab[2]);
    if (!(lab[0] > 0)) return {0, 0, 0};
    lab[0] = std::min(lab[0], 0.9999f);
    float d = 0;
    if (chroma >= 1e-7f) {
      float lo = 0, hi = 1;
      bool done = false;
      if (inside(o, lab, 1)) {
        hi = 1 / std::min(color_constants::GAMUT_THRESHOLD, 0.5f);
        if (inside(o, lab, hi)) {
          d = 1 / hi;
          done = true;
        }
        lo = 1;
      }
      if (!done) {
        for (int i = 0; i < 12; ++i) {
          float mid = (lo + hi) / 2;
          if (inside(o, lab, mid))
            lo = mid;
          else
            hi = mid;
        }
        d = 1 / std::max(lo, 1e-6f);
      }
    }
    auto cl = [](float v) { return std::clamp(v, 0.f, 1.f); };
    if (d > color_constants::GAMUT_THRESHOLD) {
      float k = compress(o, d) / d;
      auto r = oklab_rgb(o + 5, {lab[0], lab[1] * k, lab[2] * k});
      return {cl(r[0]), cl(r[1]), cl(r[2])};
    }
    return {cl(c[0]), cl(c[1]), cl(c[2])};
  }
};

// Linear sRGB as the fit's target: luminance weights, reach, scale, RGB-to-LMS and its inverse (Oklab's M1 via XYZ).
std::vector<float> srgb_fit_block() {
  return {0.2126729f, 0.7151522f, 0.072175f, 0.0f, 0.25f,
          0.4122214708f, 0.5363325363f, 0.0514459929f, 0.2119034982f, 0.6806995451f,
          0.1073969566f, 0.0883024619f, 0.2817188376f, 0.6299787005f,
          4.0767416621f, -3.3077115913f, 0.2309699292f, -1.2684380046f, 2.6097574011f,
          -0.3413193965f, -0.0041960863f, -0.7034186147f, 1.7076147010f};
}

// The GPU's gamut fit of each colour into the block's target, as rgba rows.
std::vector<float> fit_on_gpu(const gpu::ContextRef& ctx, const std::vector<float>& prm,
                              const std::vector<std::array<float, 3>>& colours) {
  std::vector<float> all = prm;
  for (auto& c : colours) all.insert(all.end(), c.begin(), c.end());
  const uint32_t n = static_cast<uint32_t>(colours.size());
  return Probe{ctx}.run({*gpu::shared_part_text("lib_gamut")},
                        "void main() { int i = int(gl_GlobalInvocationID.x); if (i >= " + std::to_string(n) +
                            ") return;\n  float luma[3] = float[3](prm[0], prm[1], prm[2]);\n"
                            "  float to_lms[9]; float from_lms[9];\n"
                            "  for (int k = 0; k < 9; ++k) { to_lms[k] = prm[5 + k]; from_lms[k] = prm[14 + k]; }\n"
                            "  int b = " + std::to_string(prm.size()) + " + 3 * i; vec3 c = vec3(prm[b], prm[b + 1], prm[b + 2]);\n"
                            "  vec3 fitted = gamut_fit(luma, prm[4], to_lms, from_lms, c);\n"
                            "  imageStore(dst, ivec2(i, 0), vec4(fitted, 1.0)); }",
                        all, n);
}

TEST(SharedParts, GamutFitMatchesItsCpuTwin) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const std::vector<float> prm = srgb_fit_block();
  const std::vector<std::array<float, 3>> colours = {
      {0.5f, 0.5f, 0.5f},    {0.2f, 0.3f, 0.25f}, {-0.1f, 0.4f, 0.3f}, {1.4f, 0.2f, 0.1f},  {0.0f, 0.0f, 0.0f},
      {-0.5f, -0.2f, -0.1f}, {0.9f, 0.05f, 0.9f}, {2.0f, 2.0f, 2.0f},  {0.05f, 0.9f, -0.2f}, {3.3e38f, 3.3e38f, 3.3e38f}};
  const uint32_t n = static_cast<uint32_t>(colours.size());
  auto out = fit_on_gpu(ctx, prm, colours);
  ASSERT_EQ(out.size(), n * 4u);
  GamutTwin twin{prm.data()};
  for (uint32_t i = 0; i < n; ++i) {
    auto want = twin.fit(0, colours[i]);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[i * 4 + k], want[k], 2e-4f) << "colour " << i << " channel " << k;
  }
  // Black for zero, negative and huge luminance; in-gamut colours with little spread stay (negatives cut).
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(out[4 * 4 + k], 0.0f);
    EXPECT_EQ(out[5 * 4 + k], 0.0f);
    EXPECT_EQ(out[9 * 4 + k], 0.0f);
    EXPECT_EQ(out[0 * 4 + k], 0.5f);
  }
}

// Colours inside the target whose chroma could grow by a given margin before leaving it: below a margin of
// 1 / GAMUT_THRESHOLD the fit compresses them by how close they are to the edge, above it they stay. The search
// for the margin may stop early only where the outcome is settled, so each margin must come out as the twin's.
TEST(SharedParts, GamutFitNearTheEdgeMatchesItsCpuTwin) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const std::vector<float> prm = srgb_fit_block();
  GamutTwin twin{prm.data()};
  const std::array<float, 3> edges[] = {{1.0f, 0.2f, 0.0f}, {0.1f, 0.8f, 0.0f}, {0.3f, 0.0f, 1.0f}, {0.0f, 0.6f, 0.7f}};
  const float margins[] = {1.004f, 1.03f, 1.07f, 1.1f, 1.12f, 1.3f, 1.6f, 1.95f, 2.5f};
  std::vector<std::array<float, 3>> colours;
  for (const auto& e : edges)
    for (float m : margins) {
      auto lab = twin.oklab(5, e);
      colours.push_back(twin.oklab_rgb(5, {lab[0], lab[1] / m, lab[2] / m}));
    }
  auto out = fit_on_gpu(ctx, prm, colours);
  ASSERT_EQ(out.size(), colours.size() * 4);
  size_t changed = 0;
  for (size_t i = 0; i < colours.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "edge " << i / std::size(margins) << " margin " << margins[i % std::size(margins)]);
    const auto want = twin.fit(0, colours[i]);
    bool moved = false;
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(out[i * 4 + k], want[k], 2e-4f) << "channel " << k;
      moved = moved || std::fabs(want[k] - std::clamp(colours[i][k], 0.0f, 1.0f)) > 1e-3f;
    }
    changed += moved;
  }
  // The margins below the threshold's reach are visibly compressed, so a search that stops too soon shows.
  EXPECT_GE(changed, std::size(edges) * 2);
}

TEST(SharedParts, EveryWrittenPartCompilesWithAMinimalBody) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const std::string decl =
      "layout(set = 0, binding = 0, std430) readonly buffer Prm { float space[20]; } prm;\n"
      "layout(set = 0, binding = 1, std430) readonly buffer Win { int win[]; };\n"
      "layout(set = 0, binding = 2) uniform texture2D y;\n"
      "layout(set = 0, binding = 3) uniform texture2D blur;\n"
      "layout(set = 0, binding = 4) uniform texture2D noise;\n"
      "layout(set = 0, binding = 5, r32f) writeonly uniform image2D dst;\n"
      "layout(local_size_x = 16, local_size_y = 16) in;";
  const std::string code =
      "void main() { ivec2 q = ivec2(gl_GlobalInvocationID.xy);\n"
      "  Sp s = sp_read(prm.space); vec3 c = sp_convert(sp_to_rgb(vec3(0.5), s), s, s) + sp_from_rgb(vec3(0.2), s);\n"
      "  vec4 n = nr_color(q, 0.1, 0.2, 0.3, 0.5, 0.01, 0.2, false);\n"
      "  ivec2 a = at(ivec2(4, 4), q); vec2 f = nl_fives(0, 6); Models3 m = guided3_models(vec4(0.1), vec4(0.2), 0.01);\n"
      "  imageStore(dst, a, vec4(c.x + n.x + f.x + m.a.x + ramp(0.5) + norm_of(c) + sstep(0.0, 1.0, 0.5), 0, 0, 0)); }";
  std::vector<std::string> parts;
  for (auto p : {"lib_mode", "lib_part", "lib_nrjoin", "lib_nlm", "lib_guided"}) parts.push_back(*gpu::shared_part_text(p));
  auto& log = gputest::LogCapture::get();
  log.clear();
  gpu::KernelPipeline kp = gpu::build_kernel(*ctx, "parts", gpu::assemble_source(parts, decl, code));
  EXPECT_TRUE(kp.pipeline && kp.pipeline->pipeline);
  EXPECT_EQ(log.count("doesn't compile"), 0) << (log.snapshot().empty() ? "" : log.snapshot().front());
  EXPECT_EQ(kp.layout->bindings.size(), 6u);
}

}  // namespace
