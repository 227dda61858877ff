// `make run`: a short demonstration of what the system can do so far.
#include <cstdio>

int main() {
  std::printf("orvantis: platform layer built; see README.md for what exists.\n");
  return 0;
}
