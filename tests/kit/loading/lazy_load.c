/*
 * A process that does not provide tarvo_host_services() loads the plug-in from the path it is
 * given, with RTLD_LAZY and with RTLD_NOW. Each must fail at dlopen, saying which symbol is
 * missing, and the process goes on: a plug-in bound lazily would load and then end the process
 * at the first call of TARVO (exit 127), before the host could say anything.
 */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

struct Case {
  const char* name;
  int mode;
};
static const struct Case cases[] = {
    {"RTLD_LAZY", RTLD_LAZY | RTLD_LOCAL},
    {"RTLD_NOW", RTLD_NOW | RTLD_LOCAL},
};

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s PATH/libtarvo.so.1\n", argv[0]);
    return 2;
  }
  int failed = 0;
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    void* lib = dlopen(argv[1], cases[i].mode);
    if (lib) {
      printf("%s: loaded without tarvo_host_services\n", cases[i].name);
      dlclose(lib);
      failed = 1;
      continue;
    }
    const char* error = dlerror();
    if (!error || !strstr(error, "undefined symbol: tarvo_host_services")) {
      printf("%s: dlopen failed, but not for tarvo_host_services: %s\n", cases[i].name,
             error ? error : "(no message)");
      failed = 1;
      continue;
    }
    printf("%s: %s\n", cases[i].name, error);
  }
  return failed;
}
