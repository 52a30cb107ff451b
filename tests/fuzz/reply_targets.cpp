// The replies of the cloud's services, which arrive over plain HTTP.

#include "base/numbers.h"
#include "base/text.h"
#include "cloud/base64.h"
#include "cloud/config_document.h"
#include "cloud/config_service.h"
#include "cloud/event_command.h"
#include "cloud/gzip.h"
#include "cloud/hardware_upload.h"
#include "cloud/icon_service.h"
#include "cloud/lucky_bag.h"
#include "cloud/rule_parser.h"
#include "cloud/scan_item_factory.h"
#include "cloud/verdict_cache.h"
#include "fuzz/aes_encrypt.h"
#include "fuzz/target.h"

namespace kelozipto::fuzz {
namespace {

const std::vector<std::string> kRules = {
    "<r><js name='a.exe' groupname='A' groupsort='250' groupext='{self}|b.exe' category='2' "
    "softid='7' adv='3' gameadv='2' delay='5'><setservicestate>{self}:3|b:4</setservicestate>"
    "</js></r>",
    "<r><js name='a'><rule><CPU notreport='1'>30:10|x80:5</CPU><MEM adv='2'>100:5-20%:9</MEM>"
    "<IO>5:6</IO><NET>100:6|2</NET><NET2>9</NET2><GDI>9000:2</GDI><MULPROC>4:60</MULPROC>"
    "</rule></js></r>",
    "<r><js name='a'><rule><CPU2 action='url:{http://a/}'>9</CPU2><POP label='l' record='0'/>"
    "<START action='exe:{a.exe}param:{-b}' timeout='9' type='1'/><EXIT/></rule></js></r>",
};

const std::vector<std::string> kVerdicts = {
    "<r><js name='a' hitcache='{PEPATH}|-2' cache='7|100' softid='7'/></r>",
    "<r><js name='a' hitcache='{PEPATH}*\\app\\*' cache='0|1'/></r>",
    "<r><js name='a' hitcache='{CMD}*-b*'/></r>",
    "<r><js name='a' hitcache='{CMD}'><rule><MEM>1:1</MEM></rule></js></r>",
    "<r><js name='a' hitcache='{PEPATH_SNAME}'/></r>",
};

std::string ConfigReply(std::string_view sections) {
  return R"({"errno":0,"data":{"JS":{"perfconfig":{)" + std::string{sections} + "}}}}";
}

const std::vector<std::string> kConfigs = {
    ConfigReply(R"("jscache":{"@self":{"version":3,"value":"*a*\n1:*b\\c*",)"
                R"("attributes":{"cache":"7|100"}}},)"
                R"("ico":{"@self":{"version":2,"value":"5\nid:6","attributes":{"cache":"9"}}})"),
    ConfigReply(R"("reportlog":{"@self":{"attributes":{"reportpercent":"2.5%","reportlow":"1"}}},)"
                R"("slowwnd":{"@self":{"attributes":{"IsEnable":"1","MaxSlowTime":"900"}}},)"
                R"("perflevel":{"@self":{"attributes":{"cpu_max":"90","io_max":"30"}}},)"
                R"("timecontrol":{"@self":{"attributes":{"residual_after":"5"}}})"),
    ConfigReply(R"("smartcalc":{"@self":{"attributes":{"io":"40","mem":"60","avgcount":"5"}}},)"
                R"("perfcloudconfchg":{"@self":{"value":"1.2","attributes":{"hardwareday":"7"}}},)"
                R"("perfcloudconfval":{"@self":{"value":"YWJj"}},)"
                R"("galaxy":{"@self":{"attributes":{"span":"60","switch":"1"}}})"),
};

constexpr char kLuckyBag[] =
    R"({"errno":0,"data":{"FD":{"luckyBag":{"item":{"@self":{"value":"online",)"
    R"("attributes":{"cabVersion":"12","cabUrl":"http://a/b.cab"}}}}}}})";

constexpr char kIcons[] =
    R"({"errno":0,"data":{"7":{"soft_id":7,"logo":{"48_trans":"","48":"http://a/7.png"}},)"
    R"("8":{"soft_id":8,"logo":{"32":"http://a/8.PNG"}}}})";

const std::vector<std::string> kPlainEvents = {
    R"({"errno":0,"type":0,"data":{"cmd_path":"%Zodazuvo%\\a\\..\\b.exe","cmd_args":["-a",1,2.5],)"
    R"("succ_url":"http://a/"}})",
    R"({"type":"0","data":{"cmd_path":"c:/suite/a/../b.exe","cmd_args":"-a"}})",
};

// A public key, and a block made with its private half. The block holds a program's path together
// with kAesKeyAndIv, so it serves both encrypted forms of a reply.
constexpr char kModulus[] =
    "CA66868276B4AD2F5291D821325ED7FA0699C9A20DDB1B2FF80280C941885BD5145DF57CF0798B565235696EBEF534"
    "152E223444FB07AA0BE3757043CCA6F9CF0BF447BA6AF5631234DF0D4D66700B0DE9203ACC23042ED8EC756D452200"
    "E00D7F888D670E4A31E622E1FF78314E8FA71858589DD1532977BDD9E2B08A868039";
constexpr char kRsaBlock[] =
    "oskx5s+Wv+uy7DE3VqC3O6qdvg9NUpviBaRyqZQK2HbV0x/LJvVqa1xxksQz9ss4N1ZuIjGVeHODL//0tYI+adDHsWVoMN"
    "jRW5uD6xFyVvhwQ+WwBg0GPANdOGXj7paHLV9TuDClcCyeTCVIsTKMiOBWKfQ3sGslArcWvBPo5hA=";

std::vector<std::string> EncryptedEvents() {
  const std::string command = Base64EncodeText(AsBytes(AesEncrypt(R"({"cmd_path":"b.exe"})")));
  return {Format(R"({"type":1,"data":"%s|&|%s"})", kRsaBlock, kRsaBlock),
          Format(R"({"type":2,"t_str":"%s","data":"%s"})", kRsaBlock, command.c_str())};
}

// Base64, with a letter that means nothing after every ten.
std::string Disguised(const std::string& reply) {
  std::string text = Base64EncodeText(AsBytes(reply));
  for (std::size_t place = 10; place < text.size(); place += 11) text.insert(place, "x");
  return text;
}

std::string Packed(const std::string& text) {
  CMemBufFile packed{kMiB};
  Expect(GzipBuffer(AsBytes(text), packed) == 0, "a sample can be packed");
  return AsSample(packed.View());
}

bool ReadRule(ByteView text) { return ParseRuleDescription(AsWideText(text)).has_value(); }

bool IngestVerdict(ByteView reply) {
  const ProcessEventRecord program{.imagePath = L"C:\\App\\a.exe", .commandLine = L"a.exe -b"};
  const auto item = MakeProcessScanItem({}, 0, program.imagePath, program.commandLine);
  CCloudVerdictCache cache;
  const std::wstring key = cache.IngestCloudReply(*item, AsWideText(reply));
  cache.LookupEventVerdict(program);
  return !key.empty();
}

bool ReadConfig(ByteView reply) { return ParseConfigReply(AsText(reply)).has_value(); }

bool ReadDisguisedConfig(ByteView reply) {
  return ReadConfig(AsBytes(UnwrapCloudReply(AsText(reply))));
}

bool ReadLuckyBag(ByteView reply) { return ParseFdGrayReply(AsText(reply), "item").has_value(); }

bool ReadEvent(ByteView reply) {
  const auto command = ParseEventReply(AsText(reply), kModulus);
  if (!command) return false;
  if (const auto program = ResolveSuiteProgram(command->path, L"C:\\Suite")) {
    Expect(program->starts_with(L"c:\\suite\\") && program->find(L"\\..\\") == program->npos,
           "only a program of the suite can be named");
  }
  return true;
}

bool ReadIcons(ByteView reply) { return !ParseIconReply(AsText(reply)).empty(); }

bool ReadMachineLevel(ByteView reply) { return ParseMachineLevel(AsWideText(reply)).has_value(); }

bool Unpack(ByteView packed) {
  constexpr std::size_t kLimit = 100 * kKiB;
  CMemBufFile plain{kLimit};
  const int result = GunzipBuffer(packed, plain);
  Expect(plain.GetLength() <= kLimit, "the limit holds");
  return result == 0;
}

}  // namespace

std::vector<Target> ReplyTargets() {
  return {
      {"rule_xml", kRules, ReadRule, Widen},
      {"verdict_reply", kVerdicts, IngestVerdict, Widen},
      {"config_json", kConfigs, ReadConfig},
      {"config_reply", {Disguised(kConfigs.front())}, ReadDisguisedConfig},
      {"lucky_bag_reply", {kLuckyBag}, ReadLuckyBag},
      {"event_reply", kPlainEvents, ReadEvent},
      {"event_cipher", EncryptedEvents(), ReadEvent},
      {"icon_reply", {kIcons}, ReadIcons},
      {"hardware_reply", {"<r><js a='b'><level>2</level></js></r>"}, ReadMachineLevel, Widen},
      {"gzip", {Packed("a"), Packed(kConfigs[1]), Packed(std::string(99 * kKiB, 'a'))}, Unpack},
  };
}

}  // namespace kelozipto::fuzz
