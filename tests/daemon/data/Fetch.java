// GETs each address given with java.net.http, as a Java tool reaches the
// daemon (over dual-stack sockets), and prints "STATUS BODY" per address,
// or "failed: " and why.
import java.net.URI;
import java.net.http.HttpClient;
import java.net.http.HttpRequest;
import java.net.http.HttpResponse;
import java.time.Duration;

public class Fetch {
  public static void main(String[] addresses) throws InterruptedException {
    HttpClient client = HttpClient.newBuilder()
        .version(HttpClient.Version.HTTP_1_1)
        .proxy(HttpClient.Builder.NO_PROXY)
        .connectTimeout(Duration.ofSeconds(60))
        .build();
    for (String address : addresses) {
      HttpRequest request = HttpRequest.newBuilder(URI.create(address)).timeout(Duration.ofSeconds(60)).build();
      try {
        HttpResponse<String> answer = client.send(request, HttpResponse.BodyHandlers.ofString());
        System.out.println(answer.statusCode() + " " + answer.body());
      } catch (java.io.IOException e) {
        System.out.println("failed: " + e);
      }
    }
  }
}
