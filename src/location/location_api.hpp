/*
 * Declares the handlers that pass location and weather queries to the location service, which is
 * held by reference and must outlive this object.
 */
#pragma once
namespace brivanta::http { class Context; }
namespace brivanta::service { class LocationService; }

namespace brivanta::api {

// The public location and weather lookups.
class LocationApi {
public:
    explicit LocationApi(const service::LocationService& service) : service_(service) {}

    void GetLocation(http::Context& c) const;
    void GetWeather(http::Context& c) const;

private:
    const service::LocationService& service_;
};

}  // namespace brivanta::api
