// CoInitializeEx and CoUninitialize: each thread keeps its own apartment
// state; a process-wide count of threads in the multithreaded apartment
// (atomic, no lock) tells whether that apartment exists.
#include "com/apartment.h"

#include <atomic>

#include "com/cocreate.h"

namespace {

std::atomic<int> g_multithreadedThreads{0};

struct ThreadApartment {
  int initCount = 0;
  bool multithreaded = false;

  // A thread that ends without CoUninitialize leaves its apartment here.
  ~ThreadApartment() {
    if (initCount > 0 && multithreaded) --g_multithreadedThreads;
  }
};

thread_local ThreadApartment t_apartment;

}  // namespace

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

HRESULT CoInitializeEx(LPVOID, DWORD coinit) {
  const bool multithreaded = (coinit & COINIT_APARTMENTTHREADED) == 0;
  ThreadApartment& apartment = t_apartment;
  if (apartment.initCount > 0) {
    if (apartment.multithreaded != multithreaded) return RPC_E_CHANGED_MODE;
    ++apartment.initCount;
    return S_FALSE;
  }
  apartment.initCount = 1;
  apartment.multithreaded = multithreaded;
  if (multithreaded) ++g_multithreadedThreads;
  return S_OK;
}

void CoUninitialize() {
  ThreadApartment& apartment = t_apartment;
  if (apartment.initCount == 0) return;
  if (--apartment.initCount == 0 && apartment.multithreaded) --g_multithreadedThreads;
}

bool com::ThreadMayCreateObjects() { return t_apartment.initCount > 0 || g_multithreadedThreads.load() > 0; }
