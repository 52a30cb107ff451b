#include "optimise/service_stopper.h"

#include <windows.h>

#include <string>
#include <vector>

#include <doctest/doctest.h>

#include "base/thread.h"
#include "support/sample_service.h"
#include "support/test_clock.h"

namespace kelozipto::test {

using Names = std::vector<std::wstring>;

TEST_CASE("A service is stopped, an unknown one does no harm, and none is after the shutdown") {
  const SampleService first{L"First"};
  const SampleService late{L"Late"};
  CServiceStopper stopper;

  stopper.RequestStop(L"NoSuchService");
  stopper.RequestStop(first.Name());
  CHECK(first.WaitForState(SERVICE_STOPPED));

  stopper.Shutdown();
  stopper.RequestStop(late.Name());
  CHECK(late.State() == SERVICE_RUNNING);
}

TEST_CASE("Requests in quick succession leave a service that is slow to stop to stop itself") {
  const SampleService unhurried{L"Unhurried", {AnsweringAfter(2s)}};
  CServiceStopper stopper;

  for (int request = 0; request < 3; ++request) stopper.RequestStop(unhurried.Name());

  CHECK(unhurried.WaitForExit() == sample::kSampleExitCode);
  CHECK(unhurried.WaitForState(SERVICE_STOPPED));
}

TEST_CASE("Dependents are stopped up to the first that cannot be, and the service in any case") {
  const SampleService service{L"Needed"};
  const SampleService before{L"Before"};
  const SampleService after{L"After"};
  CServiceStopper stopper{[&](SC_HANDLE) {
    return Names{before.Name(), L"NoSuchService", after.Name()};
  }};

  stopper.RequestStop(service.Name());

  CHECK(service.WaitForState(SERVICE_STOPPED));
  CHECK(before.WaitForState(SERVICE_STOPPED));
  CHECK(after.State() == SERVICE_RUNNING);
}

TEST_CASE("A slow stop releases its caller, and it and the next request are still carried out") {
  const SampleService slow{L"Slow"};
  const SampleService next{L"Next"};
  TestClock clock;
  const Event proceed;
  CServiceStopper stopper{[&](SC_HANDLE) {
    proceed.Wait();
    return Names{};
  }};

  for (const SampleService* service : {&slow, &next}) {
    Thread caller;
    caller.Start([&] { stopper.RequestStop(service->Name()); });
    CHECK(clock.AwaitWaiter(3s));
    clock.Advance(3s);
    CHECK(caller.Join(kPatience));
    CHECK(service->State() == SERVICE_RUNNING);
  }

  proceed.Set();
  CHECK(slow.WaitForState(SERVICE_STOPPED));
  CHECK(next.WaitForState(SERVICE_STOPPED));
}

}  // namespace kelozipto::test
