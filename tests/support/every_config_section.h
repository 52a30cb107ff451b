// A configuration in which every section differs from the defaults. Its white list, of version 2,
// holds the process "new.exe".
#pragma once

namespace kelozipto::test {

inline constexpr char kEveryConfigSection[] = R"({
  "jscache": {"@self": {"version": 5, "value": "*\\old\\*", "attributes": {"cache": "3|0"}}},
  "reportlog": {"@self": {"attributes": {"reportlow": "1", "reportpercent": "100%",
      "reportmincpu": "40%", "reportmulproc": "8", "cpucalc": "0"}}},
  "slowwnd": {"@self": {"attributes": {"IsEnable": "2", "SlowWndScanTime": "12345",
      "MaxSlowTime": "4", "LowSlowTime": "1", "HighSlowTime": "2", "ShowSlowTime": "3"}}},
  "ico": {"@self": {"version": 6, "value": "a:77", "attributes": {"cache": "9"}}},
  "perflevel": {"@self": {"attributes": {"cpu_max": "3", "cpu_med": "2", "cpu_min": "1",
      "io_max": "6", "io_med": "5", "io_min": "4"}}},
  "timecontrol": {"@self": {"attributes": {"residual_after": "2", "pdh_delay": "15"}}},
  "smartcalc": {"@self": {"attributes": {"mem": "100", "iomax": "11", "memmax": "12",
      "cpumax": "13", "netmax": "14", "avgcount": "20"}}},
  "residue": {"@self": {"attributes": {"calcproc": "0", "calcservice": "1"}}},
  "pushbrowser": {"@self": {"attributes": {"switch": "1"}}},
  "perfcloudconfchg": {"@self": {"value": "2", "attributes": {"hardwareday": "-1"}}},
  "perfcloudconfval": {"@self": {"value": "SygeGwUIOhIYAg0/DQQDVwESBQQeGBlKVUVVSUsnBRgUEgQEVxQYAhkDSlVGVUkZEgBZEg8SS1gnBRgUEgQESUtYNBsYAhMgHx4DEjseBANJ"}},
  "galaxy": {"@self": {"attributes": {"span": "30", "switch": "1"}}},
  "display": {"@self": {"attributes": {"enabled": "1", "boottime_min": "50", "boottime_diff": "20"}}}
})";

}  // namespace kelozipto::test
