// The function table of KeloNetBase.dll. Shared by the loader and the stand-in.
//
// Up to slot 46 the functions behave as libcurl's easy, form and header-list functions, and the
// numbers below are libcurl's. Where libcurl takes variable arguments, the table takes one pointer
// to them, laid out as on the stack.
#pragma once

#include <windows.h>

#include <cstddef>

namespace kelozipto {

inline constexpr wchar_t kNetLibraryFile[] = L"KeloNetBase.dll";

struct NetHandle;
struct NetFormPart;
struct NetHeaderLine;

enum class NetNumberOption {
  kNoProgress = 43,
  kFollowRedirects = 52,
  kPostSize = 60,
  kMaxRedirects = 68,
  kProxyType = 101,
  kProxyAuthentication = 111,
  kTimeoutMs = 155,
  kConnectTimeoutMs = 156,
  kDecodeContent = 158,  // 0 leaves a compressed body to the caller.
  kProtocols = 181,
  kRedirectProtocols = 182,
  kKeepAliveProbes = 213,
};

// The library copies these texts.
enum class NetTextOption {
  kUrl = 10002,
  kProxy = 10004,
  kAcceptEncoding = 10102,
  kProxyUser = 10175,
  kProxyPassword = 10176,
};

enum class NetPointerOption {
  kBodyContext = 10001,
  kHeaderList = 10023,
  kForm = 10024,
  kHeaderContext = 10029,
  kProgressContext = 10057,
  kCopiedPostBody = 10165,
  kBodyFunction = 20011,
  kProgressFunction = 20056,
  kHeaderFunction = 20079,
};

enum class NetInfo { kResponseCode = 0x200002 };
enum class NetFormOption { kCopyName = 1, kCopyContents = 4, kContentsLength = 6, kEnd = 17 };

inline constexpr int kNetOk = 0;
inline constexpr int kNetFailedInit = 2;
inline constexpr long kNetInitSockets = 2;
inline constexpr long kNetHttpAndHttps = 3;
inline constexpr long kNetAnyAuthentication = ~16L;

// Answering another number than size * count stops the transfer.
using NetDataFunction = std::size_t __cdecl(char* data, std::size_t size, std::size_t count,
                                            void* context);
// Answering anything but 0 stops the transfer.
using NetProgressFunction = int __cdecl(void* context, double downloadTotal, double downloaded,
                                        double uploadTotal, double uploaded);

struct NetFunctionTable {
  void* unused0[2];
  void(__cdecl* easyCleanup)(NetHandle* handle);
  void* unused3[2];
  int(__cdecl* easyGetInfo)(NetHandle* handle, int info, const void* arguments);
  NetHandle*(__cdecl* easyInit)();
  void* unused7;
  int(__cdecl* easyPerform)(NetHandle* handle);
  void* unused9[4];
  int(__cdecl* easySetOption)(NetHandle* handle, int option, const void* arguments);
  void* unused14[4];
  int(__cdecl* formAdd)(NetFormPart** first, NetFormPart** last, const void* arguments);
  void(__cdecl* formFree)(NetFormPart* first);
  void* unused20[4];
  void(__cdecl* globalCleanup)();
  int(__cdecl* globalInit)(long flags);
  void* unused26[19];
  NetHeaderLine*(__cdecl* listAppend)(NetHeaderLine* list, const char* line);
  void(__cdecl* listFree)(NetHeaderLine* list);
  void* unused47[3];
  BOOL(__cdecl* downloadToFile)(const wchar_t* url, const wchar_t* path, DWORD timeoutMs);
  BOOL(__cdecl* sendUrl)(const wchar_t* url, DWORD timeoutMs);
  // The library is not told the table's size, so leave room for functions that we do not call.
  void* unused52[205];
};
static_assert(offsetof(NetFunctionTable, easyCleanup) == 2 * 4);
static_assert(offsetof(NetFunctionTable, easyGetInfo) == 5 * 4);
static_assert(offsetof(NetFunctionTable, easyInit) == 6 * 4);
static_assert(offsetof(NetFunctionTable, easyPerform) == 8 * 4);
static_assert(offsetof(NetFunctionTable, easySetOption) == 13 * 4);
static_assert(offsetof(NetFunctionTable, formAdd) == 18 * 4);
static_assert(offsetof(NetFunctionTable, formFree) == 19 * 4);
static_assert(offsetof(NetFunctionTable, globalCleanup) == 24 * 4);
static_assert(offsetof(NetFunctionTable, globalInit) == 25 * 4);
static_assert(offsetof(NetFunctionTable, listAppend) == 45 * 4);
static_assert(offsetof(NetFunctionTable, listFree) == 46 * 4);
static_assert(offsetof(NetFunctionTable, downloadToFile) == 50 * 4);
static_assert(offsetof(NetFunctionTable, sendUrl) == 51 * 4);
static_assert(sizeof(NetFunctionTable) == 1028);

// The library's only export, undecorated. A negative result is failure.
inline constexpr char kNetInitLibsExport[] = "InitLibs";
using NetInitLibsFunction = HRESULT __stdcall(NetFunctionTable* table);

}  // namespace kelozipto
