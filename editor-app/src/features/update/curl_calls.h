#pragma once
// libcurl, loaded the first time a download is made. Linked at start it brought its TLS, Kerberos and LDAP
// libraries with it, some 14 ms of every start before the window could begin, for a check made in the
// background afterwards.
#include <curl/curl.h>

#include <string>

struct CurlCalls {
  CURLcode (*global_init)(long flags);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...);
  CURLcode (*easy_perform)(CURL* handle);
  CURLcode (*easy_getinfo)(CURL* handle, CURLINFO info, ...);
  void (*easy_cleanup)(CURL* handle);
};

// The library's entry points, initialised once; null when it cannot be loaded (then `why` says why, once).
const CurlCalls* curl_calls(std::string* why = nullptr);
