/*
 * Builds a throwaway TLS server whose Python child reports its port and process id as one line
 * through a pipe. The constructor does all the setup, and a failed step leaves the port at 0, so
 * tests check ok() before they put() bodies and request url(). Clients must trust the certificate
 * at ca().
 */
#pragma once
// A local HTTPS server for the update check's tests: Python's http.server in ssl with a certificate made by
// openssl for the test run. It serves the files put in its folder (a "/" in the path is "_" in the file name),
// "/stall" after 5 s and "/statusNNN" with that status.
#include <signal.h>
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "test_support.h"

namespace {

// Port 0 lets the system pick a free one. The line is flushed because output to a pipe is
// buffered, and the constructor would wait for it forever.
const char* SERVER_PY = R"PY(
import http.server, os, ssl, sys, time
root = sys.argv[1]
class H(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a): pass
    def do_GET(self):
        name = self.path.strip('/').replace('/', '_')
        if name == 'stall':
            time.sleep(5)
        if name.startswith('status'):
            self.send_response(int(name[6:])); self.end_headers(); self.wfile.write(b'{}'); return
        p = os.path.join(root, name)
        if not os.path.isfile(p):
            self.send_response(404); self.end_headers(); return
        data = open(p, 'rb').read()
        self.send_response(200)
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data)
srv = http.server.ThreadingHTTPServer(('127.0.0.1', 0), H)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(os.path.join(root, 'cert.pem'), os.path.join(root, 'key.pem'))
srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
print(srv.server_address[1], os.getpid(), flush=True)
srv.serve_forever()
)PY";

class LocalHttps {
 public:
  LocalHttps() {
    const std::string d = dir_.path().string();
    // The address is in subjectAltName because clients match an IP host against it; -nodes leaves
    // the key without a passphrase.
    const std::string gen = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                            "-addext subjectAltName=IP:127.0.0.1 -keyout '" + d + "/key.pem' -out '" + d +
                            "/cert.pem' >/dev/null 2>&1";
    if (std::system(gen.c_str()) != 0) return;
    write_text(dir_ / "server.py", SERVER_PY);
    pipe_ = ::popen(("exec python3 '" + d + "/server.py' '" + d + "'").c_str(), "r");
    if (!pipe_) return;
    unsigned port = 0;
    long pid = 0;
    // Blocks until the line arrives; if Python exits early, end of file gives fewer than 2 fields.
    if (std::fscanf(pipe_, "%u %ld", &port, &pid) == 2) {
      port_ = port;
      pid_ = static_cast<pid_t>(pid);
    }
  }
  ~LocalHttps() {
    // Kill comes before pclose, which waits for a child that never ends by itself. Pid 0 would
    // signal the test's own process group.
    if (pid_ > 0) ::kill(pid_, SIGTERM);
    if (pipe_) ::pclose(pipe_);
  }
  bool ok() const { return port_ != 0; }
  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }
  std::string url(const std::string& name) const { return base() + "/" + name; }
  std::string ca() const { return (dir_ / "cert.pem").string(); }
  // Files are read on each request: put("a_b", ...) answers url("a/b") at once.
  void put(const std::string& name, const std::string& body) { write_text(dir_ / name, body); }

 private:
  TempDir dir_;
  FILE* pipe_ = nullptr;
  unsigned port_ = 0;
  pid_t pid_ = 0;
};

}  // namespace
