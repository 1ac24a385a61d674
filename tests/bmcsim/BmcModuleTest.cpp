// Host-side checks of the QEMU scenarios' BMC module (an ipmi_sim module):
// its options, the description file, and each fault, with the module's
// own source built into this program. The simulator is stood in for by
// what the module uses of it: handler registration, the system interface
// channel's sender, and timers. As in ipmi_sim, a handler fills the
// response and the channel's sender (return_rsp) then sends it.
extern "C" {
#include <OpenIPMI/serv.h>
#include <OpenIPMI/mcserv.h>
}

#include <gtest/gtest.h>

#include <list>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

extern "C" int ipmi_sim_module_init (sys_data_t *sys, char *options);

namespace {

constexpr unsigned char kOemNetFn = 0x30;
constexpr unsigned char kIpv4Cmd = 0x9B;
constexpr unsigned char kIpv6Cmd = 0x08;
constexpr unsigned char kPlanCmd = 0xF0;
constexpr unsigned      kSystemInterface = 15;
constexpr unsigned      kHandlerRoom = 36;

using Bytes = std::vector<unsigned char>;

struct Registration {
  cmd_handler_f handler;
  void         *cb_data;
};

std::map<int, Registration> gHandlers; // by NetFn << 8 | Cmd

// What went out through the channel's sender.
struct Sent {
  unsigned char cmd;
  Bytes         data; // completion code first
};
std::vector<Sent> gSent;

// The timers the module allocated, in order; a timer still running when a
// test ends fires then, so that what it holds is given back.
struct Timer {
  void (*cb) (void *);
  void          *cb_data = nullptr;
  struct timeval timeout = {};
  bool           started = false;
  bool           freed = false;
};
std::list<Timer> gTimers;

Timer &LastTimer ()
{
  static Timer None{};
  return gTimers.empty () ? None : gTimers.back ();
}

void Capture (channel_t *, msg_t *msg, rsp_msg_t *rsp)
{
  gSent.push_back ({rsp->cmd, Bytes (rsp->data, rsp->data + rsp->data_len)});
}

int AllocTimer (sys_data_t *, void (*cb) (void *), void *cb_data, ipmi_timer_t **timer)
{
  gTimers.push_back ({cb, cb_data, {}, false, false});
  *timer = reinterpret_cast<ipmi_timer_t *> (&gTimers.back ());
  return 0;
}

int StartTimer (ipmi_timer_t *timer, struct timeval *timeout)
{
  reinterpret_cast<Timer *> (timer)->timeout = *timeout;
  reinterpret_cast<Timer *> (timer)->started = true;
  return 0;
}

void FreeTimer (ipmi_timer_t *timer)
{
  reinterpret_cast<Timer *> (timer)->freed = true;
}

channel_t  gChannel;
channel_t *gChannels[IPMI_MAX_CHANNELS];

channel_t **ChannelSet (lmc_data_t *)
{
  return gChannels;
}

// The OEM request of a chunk: the 4 request bytes, then the offset.
Bytes ChunkRequest (unsigned char cmd, unsigned offset)
{
  return cmd == kIpv4Cmd ? Bytes{0x9B, 0x80, 0x00, 0x00, (unsigned char)offset}
                         : Bytes{0x08, 0x81, 0x00, 0x00, (unsigned char)offset};
}

class BmcModuleTest : public ::testing::Test {
protected:
  sys_data_t Sys{};

  void SetUp () override
  {
    gHandlers.clear ();
    gSent.clear ();
    gTimers.clear ();
    gChannel = channel_t{};
    gChannel.return_rsp = Capture;
    for (channel_t *&c : gChannels) {
      c = nullptr;
    }
    gChannels[kSystemInterface] = &gChannel;
    Sys.alloc_timer = AllocTimer;
    Sys.start_timer = StartTimer;
    Sys.free_timer = FreeTimer;
    Sys.mc_get_channelset = ChannelSet;
  }

  void TearDown () override
  {
    for (Timer &timer : gTimers) {
      if (timer.started && !timer.freed) {
        timer.cb (timer.cb_data);
      }
    }
  }

  int Init (const std::string &options)
  {
    std::string copy = options;
    return ipmi_sim_module_init (&Sys, copy.data ());
  }

  // One request as ipmi_sim handles it: the handler, then the sender.
  void Request (unsigned char cmd, const Bytes &data)
  {
    auto found = gHandlers.find (kOemNetFn << 8 | cmd);
    ASSERT_NE (found, gHandlers.end ()) << "no handler for command " << int (cmd);
    Bytes         request = data;
    msg_t         msg{};
    unsigned char rdata[kHandlerRoom] = {};
    unsigned int  length = 0;
    msg.netfn = kOemNetFn;
    msg.cmd = cmd;
    msg.channel = kSystemInterface;
    msg.data = request.data ();
    msg.len = (unsigned)request.size ();
    found->second.handler (nullptr, &msg, rdata, &length, found->second.cb_data);
    ASSERT_LE (length, kHandlerRoom);
    rsp_msg_t rsp = {(uint8_t)(kOemNetFn + 1), cmd, (unsigned short)length, rdata};
    gChannel.return_rsp (&gChannel, &msg, &rsp);
  }

  // The whole OEM record of a family, chunk by chunk as the transport
  // fixture reads it (a chunk of fewer than 32 bytes ends it).
  Bytes Record (unsigned char cmd)
  {
    Bytes record;
    for (unsigned offset = 0; offset < 256; offset += 32) {
      gSent.clear ();
      Request (cmd, ChunkRequest (cmd, offset));
      EXPECT_EQ (gSent.size (), 1u);
      if (gSent.size () != 1 || gSent[0].data.empty () || gSent[0].data[0] != 0) {
        return record;
      }
      record.insert (record.end (), gSent[0].data.begin () + 1, gSent[0].data.end ());
      if (gSent[0].data.size () - 1 < 32) {
        break;
      }
    }
    return record;
  }

  static Bytes Header (unsigned length, unsigned result = 0)
  {
    return {
        0, 0, (unsigned char)length, (unsigned char)(length >> 8), (unsigned char)result, (unsigned char)(result >> 8)};
  }
};

std::string WriteFile (const std::string &name, const Bytes &bytes)
{
  std::string   path = ::testing::TempDir () + std::to_string (getpid ()) + "-" + name;
  std::ofstream out (path, std::ios::binary);
  out.write (reinterpret_cast<const char *> (bytes.data ()), (std::streamsize)bytes.size ());
  return path;
}

Bytes Pattern (size_t count)
{
  Bytes b (count);
  for (size_t i = 0; i < count; i++) {
    b[i] = (unsigned char)(i * 13 + 1);
  }
  return b;
}

} // namespace

extern "C" int ipmi_emu_register_cmd_handler (unsigned char netfn, unsigned char cmd, cmd_handler_f handler,
                                              void *cb_data)
{
  gHandlers[netfn << 8 | cmd] = {handler, cb_data};
  return 0;
}

namespace {

TEST_F (BmcModuleTest, WithoutOptionsServesBothStandardRecordsAndAnEmptyFaultPlan)
{
  ASSERT_EQ (Init (""), 0);
  Bytes ipv4 = Record (kIpv4Cmd);
  ASSERT_EQ (ipv4.size (), 6u + 60u);
  EXPECT_EQ (Bytes (ipv4.begin (), ipv4.begin () + 6), Header (60));
  Bytes ipv6 = Record (kIpv6Cmd);
  ASSERT_EQ (ipv6.size (), 6u + 100u);
  EXPECT_EQ (Bytes (ipv6.begin (), ipv6.begin () + 6), Header (100));

  gSent.clear ();
  Request (kPlanCmd, {});
  ASSERT_EQ (gSent.size (), 1u);
  EXPECT_EQ (gSent[0].data, Bytes{0x00});
}

TEST_F (BmcModuleTest, ADescriptionFileIsServedAsItsBytes)
{
  for (size_t size : {size_t{0}, size_t{7}, size_t{100}, size_t{135}}) {
    SCOPED_TRACE (size);
    Bytes       bytes = Pattern (size);
    std::string path = WriteFile ("description.bin", bytes);
    ASSERT_EQ (Init ("ipv6.file=" + path), 0);
    Bytes expected = Header ((unsigned)size);
    expected.insert (expected.end (), bytes.begin (), bytes.end ());
    EXPECT_EQ (Record (kIpv6Cmd), expected);
    // The other family keeps its standard description.
    EXPECT_EQ (Record (kIpv4Cmd).size (), 6u + 60u);
  }
}

TEST_F (BmcModuleTest, BadOptionsAndUnusableFilesAreRefusedAtLoad)
{
  std::string tooLong = WriteFile ("too-long.bin", Pattern (136));
  const char *bad[] = {
      "noequals",           "ipv5.result=1",     "ipv4.bogus=1",         "ipv4.result=",
      "ipv4.result=-1",     "ipv4.length=12abc", "ipv4.fault=sometimes", "ipv4.fault=",
      "ipv4.delay-ms=soon", "ipv4.kcs-state=4",  "ipv4.fault-from=x",    "ipv4.file=/nonexistent/description.bin",
  };
  for (const char *option : bad) {
    SCOPED_TRACE (option);
    EXPECT_EQ (Init (option), EINVAL);
  }
  EXPECT_EQ (Init ("ipv6.file=" + tooLong), EINVAL);
  // Numbers in decimal or hex are taken.
  EXPECT_EQ (Init ("ipv4.result=0x10 ipv4.cc-from=64 ipv4.delay-ms=250 ipv4.kcs-state=2"), 0);
}

struct FaultCase {
  const char   *name;
  std::string   options;
  unsigned char cmd;
  unsigned      offset;
  // What went out for the faulted request: nothing, or this response.
  std::optional<Bytes> sent;
};

TEST_F (BmcModuleTest, EachFaultChangesOnlyTheChunksItIsGivenFor)
{
  Bytes normalIpv4At32 = {0x00};
  ASSERT_EQ (Init (""), 0);
  {
    Request (kIpv4Cmd, ChunkRequest (kIpv4Cmd, 32));
    normalIpv4At32 = gSent.at (0).data;
    gSent.clear ();
  }
  const FaultCase cases[] = {
      {"silent", "ipv4.fault=silent", kIpv4Cmd, 0, std::nullopt},
      {"silent from 32, at 32", "ipv4.fault=silent ipv4.fault-from=32", kIpv4Cmd, 32, std::nullopt},
      {"silent from 32, at 0", "ipv4.fault=silent ipv4.fault-from=32", kIpv4Cmd, 0, Bytes ()},
      {"truncate", "ipv4.fault=truncate ipv4.fault-from=32", kIpv4Cmd, 32, Bytes{0x00}},
      {"kcs-state answers as usual", "ipv4.fault=kcs-state", kIpv4Cmd, 32, normalIpv4At32},
      {"late holds the answer back", "ipv4.fault=late", kIpv4Cmd, 32, std::nullopt},
      {"the other family is not touched", "ipv4.fault=silent", kIpv6Cmd, 0, Bytes ()},
  };
  for (const FaultCase &c : cases) {
    SCOPED_TRACE (c.name);
    ASSERT_EQ (Init (c.options), 0);
    gSent.clear ();
    Request (c.cmd, ChunkRequest (c.cmd, c.offset));
    if (!c.sent) {
      EXPECT_TRUE (gSent.empty ());
    } else if (c.sent->empty ()) {
      // Answered normally: completion code 0 and a full chunk of data.
      ASSERT_EQ (gSent.size (), 1u);
      EXPECT_EQ (gSent[0].data.at (0), 0x00);
      EXPECT_EQ (gSent[0].data.size (), 33u);
    } else {
      ASSERT_EQ (gSent.size (), 1u);
      EXPECT_EQ (gSent[0].data, *c.sent);
    }
  }
}

TEST_F (BmcModuleTest, ALateAnswerGoesOutWhenItsDelayHasPassed)
{
  ASSERT_EQ (Init ("ipv6.fault=late ipv6.delay-ms=2250"), 0);
  Request (kIpv6Cmd, ChunkRequest (kIpv6Cmd, 0));
  EXPECT_TRUE (gSent.empty ());
  ASSERT_TRUE (LastTimer ().started);
  EXPECT_EQ (LastTimer ().timeout.tv_sec, 2);
  EXPECT_EQ (LastTimer ().timeout.tv_usec, 250000);

  LastTimer ().cb (LastTimer ().cb_data);
  ASSERT_EQ (gSent.size (), 1u);
  EXPECT_EQ (gSent[0].cmd, kIpv6Cmd);
  ASSERT_EQ (gSent[0].data.size (), 33u);
  EXPECT_EQ (Bytes (gSent[0].data.begin () + 1, gSent[0].data.begin () + 7), Header (100));
}

TEST_F (BmcModuleTest, AnAbortDropsTheConnectionInsteadOfAnswering)
{
  int pair[2];
  ASSERT_EQ (socketpair (AF_UNIX, SOCK_STREAM, 0, pair), 0);
  ASSERT_EQ (Init ("ipv4.fault=abort ipv4.fault-from=32"), 0);

  Request (kIpv4Cmd, ChunkRequest (kIpv4Cmd, 0));
  EXPECT_EQ (gSent.size (), 1u);
  char byte = 0;
  EXPECT_EQ (send (pair[0], &byte, 1, MSG_DONTWAIT), 1) << "still connected after the first chunk";
  EXPECT_EQ (recv (pair[1], &byte, 1, MSG_DONTWAIT), 1);

  gSent.clear ();
  Request (kIpv4Cmd, ChunkRequest (kIpv4Cmd, 32));
  EXPECT_TRUE (gSent.empty ());
  EXPECT_EQ (recv (pair[1], &byte, 1, MSG_DONTWAIT), 0) << "the peer sees the connection closed";
  close (pair[0]);
  close (pair[1]);
}

TEST_F (BmcModuleTest, TheFaultPlanListsEachKcsStateFault)
{
  ASSERT_EQ (Init ("ipv4.fault=kcs-state ipv4.fault-from=32 ipv6.fault=kcs-state ipv6.kcs-state=2"), 0);
  Request (kPlanCmd, {});
  ASSERT_EQ (gSent.size (), 1u);
  EXPECT_EQ (gSent[0].data, (Bytes{0x00, kIpv4Cmd, 32, 3, kIpv6Cmd, 0, 2}));
}

} // namespace
