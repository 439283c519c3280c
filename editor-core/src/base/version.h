/*
 * Gives the version text as a constant and declares the architecture query.
 */
#pragma once
namespace version {
inline constexpr const char* TEXT = "1.2.2";
const char* architecture();
}
