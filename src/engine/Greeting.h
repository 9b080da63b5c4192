#pragma once
// The greeting that starts every connection: a short beep and the control bytes the
// tester expects before it is polled. Output block byte 9 = 1, buzzer on, 200 ms,
// a status query under both locks after 10 ms, byte 1 = 1, byte 9 = 1, buzzer off,
// 200 ms. Each byte change is a read-modify-write of the output block
// (CUSBChannel::SetOutputByte). Returns false as soon as an exchange did not happen.
namespace qm {

class CUSBChannel;
class IClock;

bool greetTester(CUSBChannel& channel, IClock& clock);

}  // namespace qm
