// HTTP requests for the CardDAV sync: one client per server, over one connection where the
// server keeps it open. HTTPS checks the server's certificate against the system's store unless
// the caller says not to; a failed check is an answer with no status and the reason.
//
// Guarantees:
// - Nothing is printed; the password is sent only as the server's challenge asks (Basic or
//   Digest, whichever it offers; Digest where it offers both) and never appears in an error.
// - Redirects are not followed here: the answer carries the Location for the caller to judge.
// - A request that gets no answer within the account's timeout (no connection made within it,
//   or no byte received for that long, at the start or in the middle of a body) ends with
//   status 0 and a reason that names the timeout.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nw::platform {

inline constexpr int default_http_timeout_seconds = 60;

// The reason a request ended with when the server sent nothing for the timeout's seconds.
inline std::string timeout_reason(int seconds) {
  return "no answer within the timeout of " + std::to_string(seconds) +
         (seconds == 1 ? " second" : " seconds");
}

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpRequest {
  std::string method;  // GET, PUT, DELETE, PROPFIND, REPORT, ...
  std::string url;
  std::vector<HttpHeader> headers;
  std::string body;
  // When set, the body of a 2xx answer goes here piece by piece as it arrives, not into the
  // response's `body`; false from it ends the request (status 0). Other answers' bodies (the
  // server's words on a refusal) are kept in `body` as ever.
  std::function<bool(std::string_view piece)> take_body;
};

struct HttpResponse {
  long status = 0;       // 0: no answer; `error` says why
  std::string error;     // why there is no answer (the connection, the certificate, the time)
  std::string reason;    // the status line's own words ("Precondition Failed")
  std::string body;      // empty for a 2xx answer whose request takes its body itself
  std::string etag;      // the ETag header, as sent
  std::string location;  // the Location header, as sent
};

struct HttpAccount {
  std::string user;        // empty: the login of ~/.netrc for the host, if any
  std::string password;    // used unless `use_netrc`
  bool use_netrc = false;  // the password (and the login, without `user`) from ~/.netrc
  bool insecure = false;   // accept any certificate for HTTPS
  int timeout_seconds = default_http_timeout_seconds;  // for the connection, then for each byte
};

class HttpClient {
 public:
  explicit HttpClient(const HttpAccount& account);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  HttpResponse send(const HttpRequest& request);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace nw::platform
