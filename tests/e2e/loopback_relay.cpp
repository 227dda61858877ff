/*
 * Runs a small Python relay as a child process and learns its port through a file. For each client
 * the script connects to the target and starts one pump thread per direction; only the
 * client-to-server pump is throttled. That pump sleeps whenever it is ahead of the rate: 1024
 * bytes at 8000 bytes per second may not finish before 0.128 s. When either side ends, its pump
 * shuts both sockets down, which ends the other pump as well.
 */
#include "loopback_relay.h"

#include <fstream>
#include <string>

namespace e2e {
namespace {

constexpr int kLimitSeconds = 120;

// relay.py PORTFILE LISTEN_PORT TARGET_PORT BYTES_PER_SECOND
// Small socket buffers on the client side, so a throttled link pushes back
// on the sender within a few kilobytes.
constexpr const char* kRelayScript = R"(import os, socket, sys, threading, time
port_file, listen_port, target_port, rate = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
CHUNK = 1024

def pump(source, sink, limit):
    start, total = time.monotonic(), 0
    try:
        while True:
            data = source.recv(CHUNK if limit else 65536)
            if not data:
                break
            sink.sendall(data)
            total += len(data)
            if limit:
                ahead = total / limit - (time.monotonic() - start)
                if ahead > 0:
                    time.sleep(ahead)
    except OSError:
        pass
    for s in (source, sink):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
if rate:
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
listener.bind(("127.0.0.1", listen_port))
listener.listen(8)
with open(port_file + ".tmp", "w") as f:
    f.write(str(listener.getsockname()[1]))
os.rename(port_file + ".tmp", port_file)
while True:
    client, _ = listener.accept()
    try:
        server = socket.create_connection(("127.0.0.1", target_port))
    except OSError:
        client.close()
        continue
    threading.Thread(target=pump, args=(client, server, rate), daemon=True).start()
    threading.Thread(target=pump, args=(server, client, 0), daemon=True).start()
)";

}  // namespace

LoopbackRelay::LoopbackRelay(int targetPort, int bytesPerSecond, int listenPort) {
  const auto script = dir_ / "relay.py";
  const auto portFile = dir_ / "port";
  // The temporary stream closes at the end of this statement, so the script is on disk before
  // python3 opens it.
  std::ofstream(script) << kRelayScript;
  const std::string command = "python3 " + script.string() + " " + portFile.string() + " " +
                              std::to_string(listenPort) + " " + std::to_string(targetPort) + " " +
                              std::to_string(bytesPerSecond);
  if (!process_.Start(command, kLimitSeconds)) return;
  // The script renames a finished file to this path, so a half-written number is never read. port_
  // stays 0 until then.
  orvatest::WaitForPeer(process_, [&] { return (port_ = orvatest::ReadPortFile(portFile)) != 0; });
}

}  // namespace e2e
