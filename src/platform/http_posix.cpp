#include <curl/curl.h>

#include <cctype>
#include <mutex>

#include "platform/http.h"

namespace nw::platform {

namespace {

// Where the answer's body goes: to the request's taker once the status says 2xx, else into the
// response.
struct BodyTarget {
  CURL* curl = nullptr;
  const HttpRequest* request = nullptr;
  HttpResponse* response = nullptr;
};

size_t take_body(char* data, size_t size, size_t count, void* out) {
  const auto& target = *static_cast<BodyTarget*>(out);
  long status = 0;
  curl_easy_getinfo(target.curl, CURLINFO_RESPONSE_CODE, &status);
  if (target.request->take_body && status >= 200 && status < 300) {
    return target.request->take_body(std::string_view(data, size * count)) ? size * count : 0;
  }
  target.response->body.append(data, size * count);
  return size * count;
}

std::string trimmed(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) {
    text.pop_back();
  }
  size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start])) != 0) {
    ++start;
  }
  return text.substr(start);
}

bool header_is(const std::string& line, const char* name, std::string* value) {
  const size_t colon = line.find(':');
  if (colon == std::string::npos) return false;
  const std::string key = line.substr(0, colon);
  size_t k = 0;
  for (; name[k] != '\0' && k < key.size(); ++k) {
    if (std::tolower(static_cast<unsigned char>(key[k])) != name[k]) return false;
  }
  if (name[k] != '\0' || k != key.size()) return false;
  *value = trimmed(line.substr(colon + 1));
  return true;
}

// The headers of the last answer (a 401 before the answer resets them).
size_t take_header(char* data, size_t size, size_t count, void* out) {
  auto* response = static_cast<HttpResponse*>(out);
  const std::string line(data, size * count);
  std::string value;
  if (line.rfind("HTTP/", 0) == 0) {
    response->body.clear();
    response->etag.clear();
    response->location.clear();
    const size_t first = line.find(' ');
    const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    response->reason = second == std::string::npos ? "" : trimmed(line.substr(second + 1));
  } else if (header_is(line, "etag", &value)) {
    response->etag = value;
  } else if (header_is(line, "location", &value)) {
    response->location = value;
  }
  return size * count;
}

}  // namespace

struct HttpClient::State {
  CURL* curl = nullptr;
  HttpAccount account;
  long auth = CURLAUTH_BASIC | CURLAUTH_DIGEST;
};

HttpClient::HttpClient(const HttpAccount& account) : state_(std::make_unique<State>()) {
  static std::once_flag initialised;
  std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  state_->curl = curl_easy_init();
  state_->account = account;
}

HttpClient::~HttpClient() {
  if (state_->curl != nullptr) curl_easy_cleanup(state_->curl);
}

HttpResponse HttpClient::send(const HttpRequest& request) {
  HttpResponse response;
  CURL* curl = state_->curl;
  if (curl == nullptr) {
    response.error = "the HTTP library could not start";
    return response;
  }
  // The handle is not reset between requests: it keeps the server's Digest challenge, so later
  // requests answer it at once instead of each drawing a 401 first. Every option that differs
  // between requests is set on each.
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // No connection within the timeout, or not one byte for that long, ends the request.
  const long timeout = state_->account.timeout_seconds;
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, timeout);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, timeout);
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);  // no body unless one is given below
  if (request.method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  if (!request.body.empty() || request.method == "PUT") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
  }
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  curl_slist* headers = nullptr;
  for (const HttpHeader& header : request.headers) {
    headers = curl_slist_append(headers, (header.name + ": " + header.value).c_str());
  }
  // No "Expect: 100-continue" wait before a body.
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  if (!state_->account.user.empty()) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, state_->account.user.c_str());
  }
  if (state_->account.use_netrc) {
    curl_easy_setopt(curl, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_OPTIONAL));
  } else if (!state_->account.user.empty()) {
    curl_easy_setopt(curl, CURLOPT_PASSWORD, state_->account.password.c_str());
  }
  curl_easy_setopt(curl, CURLOPT_HTTPAUTH, state_->auth);
  if (state_->account.insecure) {
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  BodyTarget body_target{curl, &request, &response};
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, take_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body_target);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, take_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response);
  const CURLcode done = curl_easy_perform(curl);
  // Nothing of this call stays in the handle past it.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_slist_free_all(headers);
  if (done != CURLE_OK) {
    response.status = 0;
    response.body.clear();
    response.error = error[0] != '\0' ? trimmed(error) : curl_easy_strerror(done);
    if (done == CURLE_OPERATION_TIMEDOUT) {
      response.error = timeout_reason(state_->account.timeout_seconds);
    }
    return response;
  }
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  // Once the server has asked for one scheme, later requests send it without asking again.
  long offered = 0;
  if (response.status != 401 &&
      curl_easy_getinfo(curl, CURLINFO_HTTPAUTH_AVAIL, &offered) == CURLE_OK && offered != 0) {
    state_->auth =
        (offered & static_cast<long>(CURLAUTH_DIGEST)) != 0 ? CURLAUTH_DIGEST : CURLAUTH_BASIC;
  }
  return response;
}

}  // namespace nw::platform
