#include <cstdio>

int main() {
  std::puts("airvane-listwright: the generator window is not built yet");
  return 0;
}
