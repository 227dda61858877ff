/*
 * Sends one HTTP request through libcurl and turns the outcome into the platform's codes. Send
 * checks the address and each header before a connection is made, sets up a fresh handle and
 * blocks in curl_easy_perform. During that call OnHeaderLine and OnResponseBody fill Send's
 * Response through the Transfer they get as context, so both objects must outlive the call.
 * Afterwards the curl code is mapped to an HRESULT.
 */
#include "http/http_request.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "http/header_text.h"
#include "http/http_errors.h"
#include "http/response_text.h"

namespace http {
namespace {

constexpr const char* kAllowedProtocols = "http,https";
// The system's store of trusted certificates (hashed names), kept beside an
// extra CA file: naming a file replaces libcurl's built-in bundle.
constexpr const char* kSystemCertificateFolder = "/etc/ssl/certs";

struct EasyDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlText {
  void operator()(char* text) const { curl_free(text); }
};

bool IsTokenCharacter(char c) {
  static constexpr std::string_view kSeparators = "()<>@,;:\\\"/[]?={} \t";
  return c > 32 && c < 127 && kSeparators.find(c) == std::string_view::npos;
}

// What the transfer collects: the final answer's status line and headers
// (each status line starts them afresh: redirects, interim answers) and its
// body up to the limit.
struct Transfer {
  Response& response;
  std::size_t maxBodyBytes;
};

std::size_t OnHeaderLine(char* data, std::size_t size, std::size_t count, void* context) {
  Response& response = static_cast<Transfer*>(context)->response;
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    response.headers.clear();
    response.statusText.clear();
    // In "HTTP/1.1 404 Not Found" the first blank is at 8 and the second at 12, so "Not Found" is
    // kept, its line break trimmed. A status line without a second blank leaves the text empty.
    const std::size_t code = line.find(' ');
    const std::size_t reason = code == std::string_view::npos ? code : line.find(' ', code + 1);
    if (reason != std::string_view::npos) response.statusText = Trimmed(line.substr(reason + 1));
  } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
    response.headers.emplace_back(Trimmed(line.substr(0, colon)), Trimmed(line.substr(colon + 1)));
  }
  // libcurl aborts the transfer on any other count, so lines that are neither status nor header,
  // such as the blank one after the headers, are accepted too.
  return size * count;
}

std::size_t OnResponseBody(char* data, std::size_t size, std::size_t count, void* context) {
  Transfer& transfer = *static_cast<Transfer*>(context);
  const std::size_t bytes = size * count;
  // The body never grows past the limit, so the subtraction cannot wrap. With a limit of 100 and
  // 90 bytes held, a piece of 10 fits, while one of 11 ends the transfer and none of it is stored.
  if (bytes > transfer.maxBodyBytes - transfer.response.body.size()) {
    transfer.response.bodyTooLarge = true;
    return 0;  // ends the transfer
  }
  transfer.response.body.append(data, bytes);
  return bytes;
}

// PUT sends no body: an upload of zero bytes.
std::size_t OnEmptyUpload(char*, std::size_t, std::size_t, void*) { return 0; }

// libcurl's result as the platform's HTTP object reports it. The address was
// checked before the transfer, so a refused protocol or address arrived
// with a redirect.
HRESULT TransportResult(CURLcode code, bool bodyTooLarge) {
  // Tested first, because a stop in OnResponseBody arrives here as a plain write error.
  if (bodyTooLarge) return E_FAIL;
  switch (code) {
    case CURLE_OK: return S_OK;
    case CURLE_OPERATION_TIMEDOUT: return kTimeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return kNameNotResolved;
    case CURLE_COULDNT_CONNECT: return kCannotConnect;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE: return kConnectionError;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_TOO_MANY_REDIRECTS: return kRedirectFailed;
    case CURLE_PEER_FAILED_VERIFICATION: return kSecureFailure;  // an untrusted certificate or another host's
    case CURLE_FILESIZE_EXCEEDED: return E_FAIL;                 // announced longer than the limit
    case CURLE_OUT_OF_MEMORY: return E_OUTOFMEMORY;
    default: return E_FAIL;
  }
}

void SetTransferOptions(CURL* curl, const Request& request, const std::string& url, curl_slist* headers,
                        Transfer& transfer) {
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Keeps libcurl from using signals for its time-outs, which does not go together with several
  // sending threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
  // What was asked for over TLS is never fetched in the clear.
  const bool secure = LowerAscii(std::string_view(url).substr(0, 6)) == "https:";
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : kAllowedProtocols);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.limits.connectTimeout.count()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.limits.timeout.count()));
  // HTTP/1.1 as the platform's object speaks it: its answers have a reason phrase.
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.caFile.empty()) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, request.caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_CAPATH, kSystemCertificateFolder);
  }
  // Stops an answer by its announced length; one that announces none, such as a chunked one, is
  // caught by OnResponseBody as it arrives.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.limits.maxBodyBytes));
  // libcurl keeps only the pointer, so the list must stay alive until the transfer has ended.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeaderLine);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnResponseBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  if (request.method == Method::kPut) {
    // Upload turns the request into a PUT. The size of 0 announces an empty body, and the read
    // callback replaces libcurl's default, which would read from standard input.
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, OnEmptyUpload);
  }
}

}  // namespace

std::optional<std::string> Response::HeaderValue(std::string_view name) const {
  for (const auto& [headerName, value] : headers) {
    if (EqualNoCase(headerName, name)) return value;
  }
  return std::nullopt;
}

std::wstring Response::Text() const { return DecodeResponseText(body, HeaderValue("Content-Type").value_or("")); }

HRESULT Initialize() {
  static std::once_flag once;
  static HRESULT result = E_FAIL;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK ? S_OK : E_FAIL; });
  return result;
}

std::string EncodedAddress(std::string_view url) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(url.size());
  for (const char c : url) {
    // Without the unsigned cast a byte above 0x7F could be negative, and its shifted value would
    // index outside kHex. A blank, 0x20, gives the digits 2 and 0, so "%20".
    const auto byte = static_cast<unsigned char>(c);
    if (byte > 0x20 && byte < 0x7F) {
      encoded += c;
    } else {
      encoded += {'%', kHex[byte >> 4], kHex[byte & 15]};
    }
  }
  return encoded;
}

HRESULT CheckAddress(std::string_view url) {
  // Must come before the encoding, which would turn the NUL into "%00" and hide it from the
  // parser.
  if (url.find('\0') != std::string_view::npos) return E_FAIL;
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  // With flags of 0 the parser supplies no scheme of its own, so an address such as "host/path"
  // fails here.
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, EncodedAddress(url).c_str(), 0) != CURLUE_OK) {
    return E_FAIL;
  }
  char* text = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &text, 0) != CURLUE_OK) return E_FAIL;
  const std::unique_ptr<char, CurlText> scheme(text);
  const std::string_view name(scheme.get());
  return name == "http" || name == "https" ? S_OK : E_FAIL;
}

HRESULT CheckHeader(std::string_view name, std::string_view value) {
  if (name.empty()) return kInvalidHeader;
  for (char c : name) {
    if (!IsTokenCharacter(c)) return kInvalidHeader;
  }
  // The length of 3 is given because the literal holds a NUL, at which a length taken from the
  // text would stop.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos ? S_OK : kInvalidHeader;
}

Response Send(const Request& request) {
  Response response;
  if (FAILED(response.result = Initialize()) || FAILED(response.result = CheckAddress(request.url))) return response;
  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const auto& [name, value] : request.headers) {
    if (FAILED(response.result = CheckHeader(name, value))) return response;
    curl_slist* list = curl_slist_append(headers.get(), (name + ": " + value).c_str());
    if (!list) {
      response.result = E_OUTOFMEMORY;
      return response;
    }
    // The append returns the head of the list, which is the same pointer from the second header
    // on; a reset without the release would free the list just extended. When the append fails,
    // the old list is still owned and is freed on return.
    headers.release();
    headers.reset(list);
  }
  const std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) {
    response.result = E_OUTOFMEMORY;
    return response;
  }
  Transfer transfer{response, request.limits.maxBodyBytes};
  const std::string url = EncodedAddress(request.url);
  SetTransferOptions(curl.get(), request, url, headers.get(), transfer);
  const CURLcode code = curl_easy_perform(curl.get());
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  response.status = static_cast<int>(status);
  response.bodyTooLarge = response.bodyTooLarge || code == CURLE_FILESIZE_EXCEEDED;
  response.result = TransportResult(code, response.bodyTooLarge);
  // A partial body is dropped, while the status and headers received so far stay; a status of 0
  // means no answer came.
  if (FAILED(response.result)) response.body.clear();
  return response;
}

}  // namespace http
