#pragma once
// The server's metrics listener as Prometheus and a balancer's health check read it.

#include <QByteArray>
#include <QString>

class MemberdProcess;

// One HTTP exchange with 127.0.0.1:port: sends the request as given, returns everything until
// the server closes (at most 10 s).
QByteArray httpExchange(quint16 port, const QByteArray& request);
// GET /metrics, the whole reply.
QByteArray scrapeMetrics(quint16 port);
// The value of one sample line (name with its labels, as written), or -1 when it is absent.
double metricSample(const QByteArray& text, const QString& name);
// The status code of GET /health; 0 when there was no answer.
int healthStatus(quint16 port);
// The metrics listener's port, from the server's log line (it may come a moment after the
// main one); 0 when there is none.
quint16 metricsPort(const MemberdProcess& server);
