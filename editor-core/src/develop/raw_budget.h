#pragma once
// The decode kind of a development, and the file bytes of a raw source checked against its fingerprint. (The
// memory budget and the image size check live with the image readers, io/opened_image.h.)
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "develop/rawlayer.h"

// Demosaic choice and quality of a development process: 0 and 1 give 2, 2 gives 0, 3 and above give 1.
struct DecodeKind {
  uint32_t choice = 2;
  uint32_t quality = 3;
  bool operator==(const DecodeKind&) const = default;
};
DecodeKind decode_kind_for(const Develop& develop);
// The same decode for the scheduler: choice 2 matches choice 2 at quality 3, other choices match by choice.
bool decode_kinds_match(const DecodeKind& wanted, const DecodeKind& entry);

// The source's bytes: held bytes as they are; else the file at its path, which must be a regular file whose
// length and first MiB give the expected fingerprint before it is read whole.
Result<std::shared_ptr<const std::vector<uint8_t>>, std::string> verify_source_fingerprint(const RawSource& source);
// Whether the file at the path is a regular file with this fingerprint; only its first MiB is read.
bool file_has_fingerprint(const std::filesystem::path& path, const std::string& fingerprint);
