#pragma once
// Whether the development jobs log their timings: EDITOR_PROFILE present in the environment, whatever its value
// (an empty one counts); read once.
bool develop_profiling();
