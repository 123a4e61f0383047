// HTTP through WinHTTP: the system's certificate store and its own connection reuse. WinHTTP
// reads no netrc file, so the login for a host comes from the one Windows tools read:
// _netrc, else .netrc, in %HOME% (when it is set), then in %USERPROFILE%.
#include <windows.h>
#include <winhttp.h>

#include <string>

#include "platform/environment.h"
#include "platform/http.h"
#include "platform/netrc.h"
#include "platform/whole_files.h"

namespace nw::platform {

namespace {

std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::string narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

std::string system_reason(DWORD code, int timeout_seconds) {
  // WinHTTP's own timeout, or the socket's (as Wine's WinHTTP reports it).
  if (code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT) return timeout_reason(timeout_seconds);
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_FROM_HMODULE |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string reason = length == 0 ? "error " + std::to_string(code) : narrow(text);
  if (text != nullptr) LocalFree(text);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
  return reason;
}

std::string header_of(HINTERNET request, DWORD which) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  value.resize(size / sizeof(wchar_t));
  return narrow(value);
}

// Closes a WinHTTP handle when it goes.
struct Handle {
  HINTERNET handle = nullptr;
  Handle() = default;
  explicit Handle(HINTERNET h) : handle(h) {}
  ~Handle() {
    if (handle != nullptr) WinHttpCloseHandle(handle);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

// Whether the failure is the connection's end: the server closed or reset it.
bool dropped(DWORD code) {
  return code == ERROR_WINHTTP_CONNECTION_ERROR || code == WSAECONNRESET || code == WSAECONNABORTED;
}

// The text of the netrc file, or nothing when there is none.
std::string netrc_text() {
  for (const char* variable : {"HOME", "USERPROFILE"}) {
    const std::optional<std::string> folder = environment_variable(variable);
    if (!folder || folder->empty()) continue;
    for (const char* name : {"\\_netrc", "\\.netrc"}) {
      std::string text;
      if (read_whole_file(*folder + name, &text)) return text;
    }
  }
  return {};
}

}  // namespace

struct HttpClient::State {
  HttpAccount account;
  Handle session;
  std::string netrc;  // the netrc file's text, when the account takes its login from there
  // The scheme and target of the server's last challenge answered: later requests carry the
  // login at once instead of each drawing a 401 first (and sending its body twice).
  DWORD scheme = 0;
  DWORD target = 0;

  // The user and password for the host; false when there is none to give.
  bool login_for(const std::string& host, std::string* user, std::string* password) const {
    *user = account.user;
    *password = account.password;
    if (account.use_netrc) {
      const std::optional<NetrcLogin> login = netrc_login(netrc, host, *user);
      if (!login) return false;
      if (user->empty()) *user = login->login;
      *password = login->password;
    }
    return !user->empty();
  }
};

HttpClient::HttpClient(const HttpAccount& account) : state_(std::make_unique<State>()) {
  state_->account = account;
  if (account.use_netrc) state_->netrc = netrc_text();
  state_->session.handle = WinHttpOpen(L"namewell", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                       WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  if (state_->session.handle != nullptr) {
    // The connection, the sending and each wait for the server's bytes within the timeout.
    const int timeout = account.timeout_seconds * 1000;
    WinHttpSetTimeouts(state_->session.handle, 0, timeout, timeout, timeout);
  }
}

HttpClient::~HttpClient() = default;

HttpResponse HttpClient::send(const HttpRequest& request) {
  HttpResponse response;
  if (state_->session.handle == nullptr) {
    response.error = system_reason(GetLastError(), state_->account.timeout_seconds);
    return response;
  }
  const std::wstring url = wide(request.url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) {
    response.error = "not a URL: " + request.url;
    return response;
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  Handle connection(WinHttpConnect(state_->session.handle, host.c_str(), parts.nPort, 0));
  if (connection.handle == nullptr) {
    response.error = system_reason(GetLastError(), state_->account.timeout_seconds);
    return response;
  }
  Handle handle(WinHttpOpenRequest(connection.handle, wide(request.method).c_str(), path.c_str(),
                                   nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                   secure ? WINHTTP_FLAG_SECURE : 0));
  if (handle.handle == nullptr) {
    response.error = system_reason(GetLastError(), state_->account.timeout_seconds);
    return response;
  }
  // The timeouts on the request too, and for the answer's headers, which WinHTTP otherwise
  // waits 90 seconds for.
  const int timeout = state_->account.timeout_seconds * 1000;
  WinHttpSetTimeouts(handle.handle, 0, timeout, timeout, timeout);
  DWORD headers_timeout = static_cast<DWORD>(timeout);
  WinHttpSetOption(handle.handle, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headers_timeout,
                   sizeof headers_timeout);
  DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
  WinHttpSetOption(handle.handle, WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects,
                   sizeof no_redirects);
  if (state_->account.insecure) {
    DWORD ignore = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID |
                   SECURITY_FLAG_IGNORE_CERT_CN_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
    WinHttpSetOption(handle.handle, WINHTTP_OPTION_SECURITY_FLAGS, &ignore, sizeof ignore);
  }
  std::wstring headers;
  for (const HttpHeader& header : request.headers) {
    headers += wide(header.name + ": " + header.value) + L"\r\n";
  }
  // At most one challenge answered: the scheme the server asks for, with the account's words.
  // A kept connection the server closed meanwhile (a reset before any answer) is tried once
  // more on a new one, as libcurl does: safe since every change the sync sends is conditional
  // (If-Match, If-None-Match), so a change sent twice is refused the second time, not made twice.
  bool sent_again = false;
  std::string user;
  std::string password;
  if (state_->scheme != 0 && state_->login_for(narrow(host), &user, &password)) {
    WinHttpSetCredentials(handle.handle, state_->target, state_->scheme, wide(user).c_str(),
                          wide(password).c_str(), nullptr);
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    const BOOL sent = WinHttpSendRequest(
        handle.handle, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
        headers.empty() ? 0 : static_cast<DWORD>(-1L),
        request.body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(request.body.data()),
        static_cast<DWORD>(request.body.size()), static_cast<DWORD>(request.body.size()), 0);
    if (!sent || !WinHttpReceiveResponse(handle.handle, nullptr)) {
      const DWORD code = GetLastError();
      if (!sent_again && dropped(code)) {
        sent_again = true;
        --attempt;
        continue;
      }
      response.error = system_reason(code, state_->account.timeout_seconds);
      return response;
    }
    DWORD status = 0;
    DWORD size = sizeof status;
    WinHttpQueryHeaders(handle.handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    response.status = static_cast<long>(status);
    if (status != 401 || attempt == 1) break;
    if (!state_->login_for(narrow(host), &user, &password)) break;
    DWORD schemes = 0;
    DWORD first = 0;
    DWORD target = 0;
    if (!WinHttpQueryAuthSchemes(handle.handle, &schemes, &first, &target)) break;
    const DWORD scheme = (schemes & WINHTTP_AUTH_SCHEME_DIGEST) != 0  ? WINHTTP_AUTH_SCHEME_DIGEST
                         : (schemes & WINHTTP_AUTH_SCHEME_BASIC) != 0 ? WINHTTP_AUTH_SCHEME_BASIC
                                                                      : 0;
    if (scheme == 0) break;
    if (!WinHttpSetCredentials(handle.handle, target, scheme, wide(user).c_str(),
                               wide(password).c_str(), nullptr)) {
      break;
    }
    state_->scheme = scheme;
    state_->target = target;
  }
  response.reason = header_of(handle.handle, WINHTTP_QUERY_STATUS_TEXT);
  response.etag = header_of(handle.handle, WINHTTP_QUERY_ETAG);
  response.location = header_of(handle.handle, WINHTTP_QUERY_LOCATION);
  std::string piece;  // of a body the request takes itself
  for (;;) {
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(handle.handle, &available)) {
      response.status = 0;
      response.error = system_reason(GetLastError(), state_->account.timeout_seconds);
      return response;
    }
    if (available == 0) break;
    const bool taken = request.take_body && response.status >= 200 && response.status < 300;
    std::string& into = taken ? piece : response.body;
    const size_t at = taken ? 0 : into.size();
    into.resize(at + available);
    DWORD read = 0;
    if (!WinHttpReadData(handle.handle, into.data() + at, available, &read)) {
      response.status = 0;
      response.error = system_reason(GetLastError(), state_->account.timeout_seconds);
      return response;
    }
    into.resize(at + read);
    if (taken && !request.take_body(piece)) {
      response.status = 0;
      response.error = "the answer was not taken";
      return response;
    }
  }
  return response;
}

}  // namespace nw::platform
