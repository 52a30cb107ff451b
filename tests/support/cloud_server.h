// Steers cloud_server.py, which the runner starts for a test that is declared with CLOUD_SERVER.
// The library reads its settings once, so create this before the library is first used. Everything
// here throws when it fails.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelozipto::test {

// The server checks the forms, tokens and signatures that arrive at the first three.
inline constexpr char kConfigPath[] = "/client/query2";
inline constexpr char kOlderConfigPath[] = "/client/query";
inline constexpr char kEventPath[] = "/api/bowl/hit";
inline constexpr char kIconPath[] = "/soft/geticon";
inline constexpr char kStatPath[] = "/stat";

// Nobody listens there.
inline constexpr char kRefusingUrl[] = "http://127.0.0.1:1/";

// What the server makes of a payload.
enum class Encoding {
  kPlain,
  kWrapped,  // A reply of the configuration service.
  kGzip,
  kGzipBomb,  // Inflates to more than 200 MiB, whatever the payload.
  kEvent0,    // Replies of the event service, of types 0 to 2, around a command object.
  kEvent1,
  kEvent2,
  kExeEvent,    // The software manager's registry value.
  kNameDigest,  // A program's name as statistics carry it.
};

// How it sends that.
enum class Manner {
  kWhole,
  kAsGzip,    // Declared as gzip, whether it is or not.
  kRedirect,  // The payload is the location.
  kCutShort,  // One byte less than announced.
  kNothing,   // Stays silent until the client gives up.
  kEndless,
};

struct CloudReply {
  std::string payload;
  Encoding encoding = Encoding::kPlain;
  Manner manner = Manner::kWhole;
  int status = 200;
};

struct CloudRequest {
  std::string method;
  std::string target;   // The path with its query, as sent.
  std::string headers;  // "Name: value;" for each.
  std::string content;  // The path that a configuration query asks for, or an event's JSON.
};

class CloudServer {
 public:
  // Makes the server forget earlier tests, and writes the Kelozipto.ini that leads to it.
  CloudServer();

  std::string Url(std::string_view path) const;

  // The answer to a path from now on, whatever its query. Any other path gets a 404.
  void Serve(const std::string& path, const CloudReply& reply) const;
  // `sections` is the JSON object that holds the configuration's sections.
  void ServeConfig(const std::string& sections, const std::string& path = kConfigPath) const;

  std::string Encode(Encoding encoding, std::string_view payload) const;

  // Those of that path so far, each noted before it was answered. Throws when the server refused
  // one.
  std::vector<CloudRequest> Requests(const std::string& path) const;
  std::vector<CloudRequest> WaitForRequests(const std::string& path, std::size_t count = 1) const;

  // Forgets all replies and requests.
  void Reset() const;

 private:
  std::string Control(const std::string& command, std::string_view body = {}) const;

  int port_ = 0;
};

}  // namespace kelozipto::test
