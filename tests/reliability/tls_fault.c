/* Loaded into `tarvo` by a test (LD_PRELOAD): registering the destructor of a thread-local
 * object on any thread but the process's first ends the process, with glibc's own words, as
 * glibc does when that registration finds no memory (under `ulimit -v`, say). A run whose
 * threads touch such an object on their first call dies of it; one whose threads were given
 * all they keep before they started does not notice. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

typedef int (*register_fn)(void (*)(void*), void*, void*);

__attribute__((visibility("default"))) int __cxa_thread_atexit_impl(void (*dtor)(void*), void* obj,
                                                                    void* dso) {
  if (syscall(SYS_gettid) != getpid()) {
    fputs("Fatal glibc error: failed to register TLS destructor: out of memory\n", stderr);
    abort();
  }
  register_fn real = (register_fn)dlsym(RTLD_NEXT, "__cxa_thread_atexit_impl");
  return real ? real(dtor, obj, dso) : -1;
}
