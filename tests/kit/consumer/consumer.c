/* Links the plug-in of the enclosing build through tarvo::tarvo and calls its entry with a
   table of no known ABI version, which makes TARVO return at once; then prints the version
   of the headers it was built with. */
#include <stdio.h>
#include <tarvo/tarvo.h>
#include <tarvo/tarvo_host.h>

static const tarvo_host no_services;

const tarvo_host* tarvo_host_services(void) {
  return &no_services;
}

int main(void) {
  TARVO();
  printf("tarvo %s\n", TARVO_VERSION_STRING);
  return 0;
}
