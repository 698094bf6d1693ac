// Patchmule: applies the updates that Quillvex downloaded, then restarts it.
#include "updater/updaterrun.h"

int main() {
  patchmule::Run();
  return 0;
}
