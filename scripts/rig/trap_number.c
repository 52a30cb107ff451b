/* Preloaded into 32-bit Wine under qemu-i386, which reports every trap number as -1.
 * Wine then retries the faulting instruction for ever instead of raising an exception.
 * Freestanding, so that it builds without 32-bit C library headers. */

#define RTLD_NEXT ((void*)-1)
enum { SIGILL = 4, SIGTRAP = 5, SIGBUS = 7, SIGFPE = 8, SIGSEGV = 11 };
enum { SA_SIGINFO = 4, SI_KERNEL = 128 };
enum { kDivide = 0, kBreakpoint = 3, kInvalidOpcode = 6, kProtection = 13, kPageFault = 14 };

struct info {
  int number, error, code;
};
struct context {
  int head[5], registers[12], trap_number;
};
typedef void (*handler)(int, struct info*, struct context*);
struct action {
  handler handle;
  unsigned mask[32];
  int flags;
  void (*restorer)(void);
};

extern void* dlsym(void*, const char*);
extern int unsetenv(const char*);

static handler wine_handlers[SIGSEGV + 1];

static int trap_of(int signal, int code) {
  switch (signal) {
    case SIGILL: return kInvalidOpcode;
    case SIGTRAP: return kBreakpoint;
    case SIGFPE: return kDivide;
    case SIGBUS:
    case SIGSEGV: return code == SI_KERNEL ? kProtection : kPageFault;
    default: return -1;
  }
}

static void fill_trap_number(int signal, struct info* info, struct context* context) {
  if (context->trap_number == -1) context->trap_number = trap_of(signal, info->code);
  wine_handlers[signal](signal, info, context);
}

int sigaction(int signal, const struct action* wanted, struct action* old) {
  int (*next)(int, const struct action*, struct action*) = dlsym(RTLD_NEXT, "sigaction");
  if (!wanted || !(wanted->flags & SA_SIGINFO) || trap_of(signal, 0) < 0)
    return next(signal, wanted, old);
  struct action wrapped = *wanted;
  wine_handlers[signal] = wanted->handle;
  wrapped.handle = fill_trap_number;
  return next(signal, &wrapped, old);
}

/* 64-bit child processes must not inherit a 32-bit preload. */
__attribute__((constructor)) static void forget_preload(void) { unsetenv("LD_PRELOAD"); }
