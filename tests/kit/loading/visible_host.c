/*
 * A host built with -fvisibility=hidden, whose only mark on tarvo_host_services() is the
 * header's TARVO_HOST_EXPORT. Linked to the plug-in, or (VISIBLE_HOST_DLOPEN) loading it with
 * dlopen from the path it is given; either way the plug-in must find the host's function and
 * ask it for the table once per call. The table is of no known ABI version, so TARVO returns at
 * once.
 */
#ifdef VISIBLE_HOST_DLOPEN
#define _GNU_SOURCE /* dlvsym */
#include <dlfcn.h>
#endif
#include <stdio.h>
#include <tarvo/tarvo.h>
#include <tarvo/tarvo_host.h>

static int asked;
static const tarvo_host refused;

TARVO_HOST_EXPORT const tarvo_host* tarvo_host_services(void) {
  ++asked;
  return &refused;
}

int main(int argc, char** argv) {
#ifdef VISIBLE_HOST_DLOPEN
  if (argc != 2) {
    fprintf(stderr, "usage: %s PATH/libtarvo.so.1\n", argv[0]);
    return 2;
  }
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    printf("dlopen: %s\n", dlerror());
    return 1;
  }
  tarvo_entry entry = (tarvo_entry)dlvsym(lib, TARVO_ENTRY_NAME, TARVO_ENTRY_VERSION);
  if (!entry) {
    printf("no %s@%s in %s\n", TARVO_ENTRY_NAME, TARVO_ENTRY_VERSION, argv[1]);
    return 1;
  }
  entry();
#else
  (void)argc;
  (void)argv;
  TARVO();
#endif
  if (asked != 1) {
    printf("the plug-in asked for the table %d times, not once\n", asked);
    return 1;
  }
  printf("tarvo_host_services found\n");
  return 0;
}
