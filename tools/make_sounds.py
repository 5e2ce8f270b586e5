#!/usr/bin/env python3
"""Writes the shipped event sounds (data/Sound/*.wav): short tone patterns, 8 kHz, 8-bit mono.
Rerun by hand after changing a pattern."""
import math
import os
import struct
import sys

RATE = 8000

# File name: (frequency in Hz, milliseconds), a frequency of 0 being a pause.
PATTERNS = {
    "Welcome.wav": [(523, 120), (659, 120), (784, 200)],
    "New_Gas_Point_MAP.wav": [(880, 80)],
    "New_Petrol_Point_MAP.wav": [(660, 80)],
    "Corr_Gas_Point_MAP.wav": [(880, 60), (0, 40), (880, 60)],
    "Corr_Petrol_Point_MAP.wav": [(660, 60), (0, 40), (660, 60)],
    "DIC_made.wav": [(784, 120), (523, 200)],
    "NotSave_Data.wav": [(440, 150), (0, 60), (440, 150)],
    "Low_DiffPress.wav": [(600, 200), (400, 300)],
    "High_DiffPress.wav": [(400, 200), (600, 300)],
    "Low_TempVap.wav": [(500, 150), (350, 300)],
    "Low_TempGas.wav": [(450, 150), (300, 300)],
    "Double_Injection.wav": [(700, 70), (0, 30), (700, 70), (0, 30), (700, 70)],
    "Short_Petrol_Pulse.wav": [(1000, 50), (0, 50), (1000, 50)],
    "Rich_Mixture.wav": [(350, 400)],
    "Lean_Mixture.wav": [(950, 400)],
    "Error_Leakage_Gas.wav": [(900, 120), (600, 120), (900, 120), (600, 120)],
    "Error_Link_Injectors.wav": [(800, 120), (500, 120), (800, 120)],
    "Error_TempVap_Sensor.wav": [(750, 120), (450, 240)],
    "Error_TempGas_Sensor.wav": [(700, 120), (420, 240)],
    "Error_PressVap_Sensor.wav": [(650, 120), (390, 240)],
    "Error_PressCol_Sensor.wav": [(600, 120), (360, 240)],
    "Blow_Off_Gas.wav": [(300, 100), (500, 100), (700, 200)],
}


def samples(pattern):
    out = bytearray()
    for freq, ms in pattern:
        n = RATE * ms // 1000
        for i in range(n):
            # A short fade at both ends keeps the tones free of clicks.
            fade = min(1.0, i / 80.0, (n - i) / 80.0)
            v = 0.0 if freq == 0 else math.sin(2 * math.pi * freq * i / RATE) * 0.6 * fade
            out.append(int(128 + 127 * v))
    return bytes(out)


def wav(data):
    header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE"
    fmt = b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, RATE, RATE, 1, 8)
    return header + fmt + b"data" + struct.pack("<I", len(data)) + data


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(__file__), "..", "data", "Sound")
    os.makedirs(folder, exist_ok=True)
    for name, pattern in PATTERNS.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(wav(samples(pattern)))


if __name__ == "__main__":
    main()
