#!/usr/bin/env python3
"""Checks a transport stream file written by the multiplexer.

Every packet must start with the sync byte; every section of the program
tables (PAT, the PMT it names, SDT) must carry a valid CRC-32/MPEG-2; the
continuity counter of every PID but the null PID must grow by one with each
packet that carries payload; PCRs must appear only on the PMT's PCR_PID, never
go backwards and follow each other within the given gap; every PES packet must
start before its decode time (its PTS when it has no DTS), by the PCRs around
it. Optional arguments name the streams and PCR PID the PMT must announce.
The summary counts the packets flagged as random access points.

Prints one summary line, then one line per fault; exits 1 when any was found.
"""

import argparse
import bisect
import sys

PACKET_SIZE = 188
NULL_PID = 0x1FFF
PAT_PID = 0x0000
SDT_PID = 0x0011
PCR_HZ = 27_000_000


def crc32_mpeg2(data):
    crc = 0xFFFFFFFF
    for byte in data:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else crc << 1
            crc &= 0xFFFFFFFF
    return crc


class Checker:
    def __init__(self, max_pcr_gap_ms):
        self.max_pcr_gap_ms = max_pcr_gap_ms
        self.faults = []
        self.continuity = {}
        self.pmt_pid = None
        self.pcr_pid = None
        self.streams = {}
        self.sections = {"PAT": 0, "PMT": 0, "SDT": 0}
        self.pcrs = []  # (packet index, pid, seconds)
        self.pes_starts = []  # (packet index, pid, decode time in seconds)
        self.random_access_points = 0
        self.null_packets = 0

    def fault(self, index, text):
        self.faults.append(f"packet {index}: {text}")

    def check(self, data):
        if len(data) % PACKET_SIZE:
            self.faults.append(f"file size {len(data)} is not a whole number of packets")
        count = len(data) // PACKET_SIZE
        for index in range(count):
            self.packet(index, data[index * PACKET_SIZE:(index + 1) * PACKET_SIZE])
        self.check_pcr_spacing()
        self.check_arrival()
        return count

    def packet(self, index, packet):
        if packet[0] != 0x47:
            self.fault(index, f"sync byte 0x{packet[0]:02x}")
            return
        unit_start = bool(packet[1] & 0x40)
        pid = (packet[1] & 0x1F) << 8 | packet[2]
        control = (packet[3] >> 4) & 0x3
        counter = packet[3] & 0xF
        if pid == NULL_PID:
            self.null_packets += 1
            return
        if control == 0:
            self.fault(index, f"PID {pid}: reserved adaptation_field_control")
            return
        self.check_continuity(index, pid, counter, control & 1)
        payload_start = 4
        if control & 2:
            length = packet[4]
            payload_start = 5 + length
            if payload_start > PACKET_SIZE:
                self.fault(index, f"PID {pid}: adaptation field length {length} too long")
                return
            if length > 0 and packet[5] & 0x40:
                self.random_access_points += 1
            if length > 0 and packet[5] & 0x10:
                self.pcr(index, pid, packet[6:12])
        if control & 1 and unit_start and self.is_table_pid(pid):
            self.section(index, pid, packet[payload_start:])
        elif control & 1 and unit_start and pid in self.streams:
            self.pes_start(index, pid, packet[payload_start:])

    def check_continuity(self, index, pid, counter, has_payload):
        previous = self.continuity.get(pid)
        if previous is not None:
            expected = (previous + 1) % 16 if has_payload else previous
            if counter != expected:
                self.fault(index, f"PID {pid}: continuity counter {counter}, expected {expected}")
        self.continuity[pid] = counter

    def is_table_pid(self, pid):
        return pid in (PAT_PID, SDT_PID) or pid == self.pmt_pid

    def section(self, index, pid, payload):
        pointer = payload[0]
        section = payload[1 + pointer:]
        if len(section) < 3:
            self.fault(index, f"PID {pid}: section header cut off")
            return
        length = (section[1] & 0x0F) << 8 | section[2]
        if 3 + length > len(section):
            self.fault(index, f"PID {pid}: section_length {length} runs past the packet")
            return
        section = section[:3 + length]
        if crc32_mpeg2(section) != 0:
            self.fault(index, f"PID {pid}: table 0x{section[0]:02x} has a bad CRC")
            return
        table = section[0]
        if pid == PAT_PID and table == 0x00:
            self.sections["PAT"] += 1
            self.pmt_pid = (section[10] & 0x1F) << 8 | section[11]
        elif pid == self.pmt_pid and table == 0x02:
            self.sections["PMT"] += 1
            self.read_pmt(section)
        elif pid == SDT_PID and table == 0x42:
            self.sections["SDT"] += 1
        else:
            self.fault(index, f"PID {pid}: unexpected table 0x{table:02x}")

    def read_pmt(self, section):
        self.pcr_pid = (section[8] & 0x1F) << 8 | section[9]
        info_length = (section[10] & 0x0F) << 8 | section[11]
        position = 12 + info_length
        end = len(section) - 4
        streams = {}
        while position + 5 <= end:
            stream_type = section[position]
            pid = (section[position + 1] & 0x1F) << 8 | section[position + 2]
            es_info_length = (section[position + 3] & 0x0F) << 8 | section[position + 4]
            streams[pid] = stream_type
            position += 5 + es_info_length
        self.streams = streams

    def pcr(self, index, pid, field):
        base = field[0] << 25 | field[1] << 17 | field[2] << 9 | field[3] << 1 | field[4] >> 7
        extension = (field[4] & 1) << 8 | field[5]
        self.pcrs.append((index, pid, (base * 300 + extension) / PCR_HZ))

    def pes_start(self, index, pid, pes):
        if len(pes) < 9 or pes[0:3] != b"\x00\x00\x01":
            self.fault(index, f"PID {pid}: no PES header at the unit start")
            return
        flags = pes[7] >> 6
        if flags & 2 and len(pes) >= 19:
            stamp = pes[14:19] if flags == 3 else pes[9:14]  # the DTS, else the PTS
            ticks = (stamp[0] >> 1 & 7) << 30 | stamp[1] << 22 | (stamp[2] >> 1) << 15 | stamp[3] << 7 | stamp[4] >> 1
            self.pes_starts.append((index, pid, ticks / 90000))

    # The time a packet arrives, from the PCRs before and after it (the last
    # PCR before it when none follows).
    def arrival(self, index, pcr_indices):
        after = bisect.bisect_left(pcr_indices, index)
        if after == 0:
            return None
        first_index, _, first = self.pcrs[after - 1]
        if after == len(self.pcrs):
            return first
        second_index, _, second = self.pcrs[after]
        return first + (second - first) * (index - first_index) / (second_index - first_index)

    def check_arrival(self):
        pcr_indices = [index for index, _, _ in self.pcrs]
        for index, pid, decode in self.pes_starts:
            arrival = self.arrival(index, pcr_indices)
            if arrival is not None and arrival > decode + 1e-6:
                self.fault(index, f"PID {pid}: unit arrives {(arrival - decode) * 1000:.3f} ms after its decode time")

    def check_pcr_spacing(self):
        if not self.pcrs:
            self.faults.append("no PCR")
            return
        previous = None
        for index, pid, seconds in self.pcrs:
            if pid != self.pcr_pid:
                self.fault(index, f"PCR on PID {pid}, PCR_PID is {self.pcr_pid}")
            if previous is not None:
                gap_ms = (seconds - previous) * 1000
                if gap_ms < 0:
                    self.fault(index, f"PCR goes back by {-gap_ms:.3f} ms")
                elif gap_ms > self.max_pcr_gap_ms + 1e-6:
                    self.fault(index, f"PCR gap {gap_ms:.3f} ms exceeds {self.max_pcr_gap_ms} ms")
            previous = seconds

    def expect(self, streams, pcr_pid):
        if self.sections["PAT"] == 0 or self.sections["PMT"] == 0:
            self.faults.append("no PAT or PMT")
        if streams is not None and self.streams != streams:
            announced = ",".join(f"{pid}:0x{kind:02x}" for pid, kind in sorted(self.streams.items()))
            self.faults.append(f"PMT announces {announced}")
        if pcr_pid is not None and self.pcr_pid != pcr_pid:
            self.faults.append(f"PCR_PID is {self.pcr_pid}, expected {pcr_pid}")


def parse_streams(text):
    streams = {}
    for item in text.split(","):
        pid, stream_type = item.split(":")
        streams[int(pid, 0)] = int(stream_type, 0)
    return streams


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("file")
    parser.add_argument("--max-pcr-gap-ms", type=float, required=True)
    parser.add_argument("--streams", type=parse_streams, help="PID:stream_type,... the PMT must list")
    parser.add_argument("--pcr-pid", type=lambda text: int(text, 0))
    args = parser.parse_args()

    with open(args.file, "rb") as file:
        data = file.read()
    checker = Checker(args.max_pcr_gap_ms)
    packets = checker.check(data)
    checker.expect(args.streams, args.pcr_pid)
    print(f"packets {packets} null {checker.null_packets} PAT {checker.sections['PAT']} "
          f"PMT {checker.sections['PMT']} SDT {checker.sections['SDT']} PCR {len(checker.pcrs)} "
          f"RAP {checker.random_access_points} faults {len(checker.faults)}")
    for fault in checker.faults[:50]:
        print(fault)
    return 1 if checker.faults else 0


if __name__ == "__main__":
    sys.exit(main())
