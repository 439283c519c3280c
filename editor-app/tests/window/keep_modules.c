/* Sanitizer runs only: keeps every shared object loaded once it is loaded. Graphics drivers keep allocations
   in their own static data and are unloaded when the instance closes, after which the leak checker reports
   those allocations from an unknown module; kept loaded, they stay reachable and only real leaks remain. */
int dlclose(void* handle) {
  (void)handle;
  return 0;
}
